// The operating-system layer: terminal output, fatal exit, time.
#pragma once

// Prints on the terminal.
void Sys_Print(const char *msg);
// Formats the message, reports it and exits with code 3.
[[noreturn]] void Sys_Error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Parses the arguments of main: answers "--version" and "-v" as the only argument.
void Sys_ParseArgs(int argc, char **argv);
