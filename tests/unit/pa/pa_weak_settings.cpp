// Stand-in for the process-wide verbose setting until the command line lands.
namespace pa {
__attribute__((weak)) bool verboseEnabled = false;
}
