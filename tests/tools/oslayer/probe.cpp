// Test probe: exposes the operating-system layer, the installation paths
// and the trace facility to shell-level and process-level tests.
//   probe argv ARGS...          print each argument as [arg], one per line
//   probe exit N                exit with status N
//   probe both N                write "out" to stdout, "err" to stderr, exit N
//   probe kill                  end by SIGKILL
//   probe paths [--lib=NAME] [--set=KIND:DIR] [--setinst=DIR] [--mk=NAME]...
//               print qvinstdir, reg_instdir and reg_mkpath of kind dat
//   probe temp [--keep] [--suffix=S] [--dir] END  make temporary paths, print
//               them, then END: exit | fatal | sigint | sigterm | sigsegv | wait
//   probe trace [--component=C] [--driver=D] SETTINGS [CHILD...]
//               parse SETTINGS, write a few records, print the child option
//               for each CHILD (as a driver), run the trace end step;
//               options --qvt, --assert=TEXT, --add=FILE[:COMMENT],
//               --debugger=PATH, --run=PROG, --twice, --records, --chain=N
//   probe -s CMDFILE -- ...     act as the debugger: print arguments and commands
#include "alert.h"
#include "osdep.h"
#include "qvdebug.h"
#include "qvinstdir.h"
#include "reg.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

const char *component_name = "probe";

void cleanup(int status) {
  qvdebug_finish();
  exit(status);
}

namespace {

int cmd_paths(int argc, char **argv) {
  const char *mk = "en_msgs.txt";
  for (int i = 0; i < argc; ++i) {
    if (!strncmp(argv[i], "--mk=", 5)) mk = argv[i] + 5;
    if (!strncmp(argv[i], "--qvdebug=", 10)) qvdebug_parseOptions(argv[i]);
    if (!strncmp(argv[i], "--setinst=", 10)) printf("setinst %d\n", qvinstdir_set(argv[i] + 10));
    if (!strncmp(argv[i], "--lib=", 6)) reg_set_c_stdlib(argv[i] + 6);
    if (!strncmp(argv[i], "--set=", 6)) {
      int kind = atoi(argv[i] + 6);
      const char *dir = strchr(argv[i] + 6, ':');
      printf("set %d %d\n", kind, reg_set_path(kind, dir ? dir + 1 : nullptr));
    }
  }
  for (int k = 0; k < QVINSTDIR_LAST; ++k) {
    const char *d = qvinstdir(k);
    printf("qvinstdir %d %s\n", k, d ? d : "(null)");
  }
  static const int kinds[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  for (int k : kinds) {
    const char *d = reg_instdir(k);
    printf("reg %d %s\n", k, d ? d : "(null)");
  }
  const char *m = reg_mkpath(REG_DAT, mk);
  printf("mkpath %s\n", m ? m : "(null)");
  return 0;
}

int cmd_temp(int argc, char **argv) {
  const char *suffix = nullptr;
  int dir = 0;
  const char *end = "exit";
  for (int i = 0; i < argc; ++i) {
    if (!strcmp(argv[i], "--keep")) osdep_keepTempFiles(1);
    else if (!strncmp(argv[i], "--suffix=", 9)) suffix = argv[i] + 9;
    else if (!strcmp(argv[i], "--dir")) dir = 1;
    else end = argv[i];
  }
  signals_install();
  char *p = osdep_mktemp(suffix, dir);
  if (!p) return 3;
  if (dir) {
    std::string inner = std::string(p) + "/sub";
    mkdir(inner.c_str(), 0700);
    FILE *f = fopen((inner + "/f.txt").c_str(), "w");
    if (f) fclose(f);
  }
  printf("%s\n", p);
  fflush(stdout);
  free(p);
  if (!strcmp(end, "fatal")) alert_raise(141, "probe", "x");
  if (!strcmp(end, "sigint")) raise(SIGINT);
  if (!strcmp(end, "sigterm")) raise(SIGTERM);
  if (!strcmp(end, "sigsegv")) raise(SIGSEGV);
  if (!strcmp(end, "wait")) pause();
  return 0;
}

// A report function for qvdebug_alertFrom: hands its text to the trace as
// the message line would be.
int report_to_trace(unsigned number, va_list ap) {
  const char *text = va_arg(ap, const char *);
  char line[160];
  snprintf(line, sizeof line, "(%u) %s", number, text);
  qvdebug_alert(line);
  return 1;
}

int cmd_trace(int argc, char **argv) {
  int i = 0;
  DebugCaller caller = DBC_DRIVER;
  const char *assertText = nullptr, *add = nullptr, *runPath = nullptr;
  bool second = false, records = false, words = false;
  int chain = 0;
  for (; i < argc; ++i) {
    if (!strncmp(argv[i], "--component=", 12)) component_name = argv[i] + 12;
    else if (!strncmp(argv[i], "--driver=", 9)) qvdebug_setDriverName(argv[i] + 9);
    else if (!strcmp(argv[i], "--qvt")) caller = DBC_QVT;
    else if (!strncmp(argv[i], "--assert=", 9)) assertText = argv[i] + 9;
    else if (!strncmp(argv[i], "--add=", 6)) add = argv[i] + 6;
    else if (!strncmp(argv[i], "--debugger=", 11)) qvdebug_setDebuggerPath(argv[i] + 11);
    else if (!strncmp(argv[i], "--run=", 6)) runPath = argv[i] + 6;
    else if (!strcmp(argv[i], "--twice")) second = true;
    else if (!strcmp(argv[i], "--records")) records = true;
    else if (!strcmp(argv[i], "--words")) words = true;
    else if (!strncmp(argv[i], "--chain=", 8)) chain = atoi(argv[i] + 8);
    else break;
  }
  if (i >= argc) return 2;
  qvdebug_parseOptions(argv[i]);
  if (second) qvdebug_parseOptions(argv[i]);
  ++i;
  char *args[] = {const_cast<char *>("probe"), const_cast<char *>("a b"), nullptr};
  qvdebug_traceArgv(2, args);
  if (words) {
    qvdebug_traceWords("@cmd", {"-x", "a b"});
    qvdebug_traceWords(nullptr, {"-y"});
    qvdebug_traceWords(nullptr, {});
  }
  QV_ENTER("work", "%d", 7);
  // Only the first line of a trace text is a format.
  void (*tf)(const char *, int, const char *, ...) = tracef;
  if (qvdebug_flags()) tf(__FILE__, __LINE__, "value %d\nsecond %d", 42);
  QV_EXIT("work", "%s", "done");
  if (qvdebug_flags()) {
    unsigned char bytes[20];
    for (unsigned k = 0; k < sizeof bytes; ++k) bytes[k] = static_cast<unsigned char>('A' + k);
    bytes[1] = 0x01;
    qvdebug_hexdump("row", bytes, 5, 8, 1, "dump.c", 3);
    qvdebug_hexdump("rows", bytes, 20, 8, 1, "dump.c", 4);
    qvdebug_hexdump("none", bytes, 0, 8, 0, "dump.c", 5);
  }
  if (records) {
    qvdebug_alert("plain.c: 3: (1) message line");
    qvdebug_alertFrom(report_to_trace, "src/deep/src.c", 9, 77u, "formatted");
    qvdebug_alert("after");
    trace("empty.c", 1, "");
    tracef("empty.c", 2, "%s", "");
    qvdebug_tracePrintf("raw %d", 5);
    qvdebug_traceLine("line");
    qvdebug_outdent();
    qvdebug_setIndentWidth(2);
    qvdebug_setIndentLevel(3);
    QV_TRACEF("indented %u", qvdebug_indentColumns());
    qvdebug_setIndentWidth(4);
    qvdebug_setIndentLevel(0);
    qvdebug_setTraceWidth(8);
    QV_TRACEF("narrow");
    qvdebug_setTraceWidth(20);
  }
  if (assertText) {
    db_assert(assertText, "check.c", 12);
    printf("after assert errors=%u warnings=%u\n", alert_errorCount(), alert_warningCount());
  }
  if (add) {
    std::string a = add;
    size_t c = a.find(':');
    std::string file = a.substr(0, c), comment = c == std::string::npos ? "" : a.substr(c + 1);
    qvdebug_zipAdd(file.c_str(), comment.empty() ? nullptr : comment.c_str());
  }
  if (runPath) {
    char *rargs[] = {const_cast<char *>(runPath), const_cast<char *>("argv"), const_cast<char *>("x y"), nullptr};
    fflush(stdout);
    printf("rc %d\n", qvdebug_runDebugger(runPath, rargs, 0));
  }
  // Runs this program again as the pass "parq", passing the settings on
  // the way a driver does.
  for (int run = 0; run < chain; ++run) {
    char *self = osdep_programPath();
    char *opt = qvdebug_childOption(caller, "parq");
    char *cargs[] = {self, const_cast<char *>("trace"), const_cast<char *>("--component=parq"),
                     opt ? opt : const_cast<char *>(""), nullptr};
    fflush(stdout);
    printf("child %d\n", qvdebug_runDebugger(self, cargs, 0));
    free(opt);
    free(self);
  }
  for (; i < argc; ++i) {
    char *opt = qvdebug_childOption(caller, argv[i]);
    printf("%s\n", opt ? opt : "(null)");
    free(opt);
  }
  const char *out = qvdebug_outPath();
  printf("out %s\n", out ? out : "(null)");
  cleanup(0);
  return 0;
}

// Stands in for the debugger: shows its arguments and its command file.
int as_debugger(int argc, char **argv) {
  for (int i = 0; i < argc; ++i) printf("[%s]\n", argv[i]);
  FILE *f = fopen(argv[2], "r");
  if (!f) return 9;
  printf("commands:\n");
  int c;
  while ((c = fgetc(f)) != EOF) putchar(c);
  printf("\n");
  fclose(f);
  return 4;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  std::string cmd = argv[1];
  if (cmd == "-s") return as_debugger(argc, argv);
  if (cmd == "argv") {
    for (int i = 2; i < argc; ++i) printf("[%s]\n", argv[i]);
    return 0;
  }
  if (cmd == "exit") return argc > 2 ? atoi(argv[2]) : 0;
  if (cmd == "both") {
    fputs("out\n", stdout);
    fflush(stdout);
    fputs("err\n", stderr);
    fflush(stderr);
    fputs("out2\n", stdout);
    return argc > 2 ? atoi(argv[2]) : 0;
  }
  if (cmd == "kill") {
    raise(SIGKILL);
    return 0;
  }
  if (cmd == "paths") return cmd_paths(argc - 2, argv + 2);
  if (cmd == "temp") return cmd_temp(argc - 2, argv + 2);
  if (cmd == "trace") return cmd_trace(argc - 2, argv + 2);
  return 2;
}
