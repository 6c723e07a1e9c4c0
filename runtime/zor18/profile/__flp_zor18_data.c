/* Function-level profiling on 18-family devices: the number of the
   function being entered or left, read by the profiler. */

volatile unsigned int __flp_function;
