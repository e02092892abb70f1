#pragma once

// Starting an encoder program with a pipe to its standard input.

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

namespace dj::audiolayer {

// Splits a command line into a program and its arguments, as a shell would
// split words but without expanding anything: blanks separate words; "..."
// groups text, inside which \" and \\ stand for " and \; '...' groups text
// literally; elsewhere a backslash takes the next character as it is. False
// for an unterminated quote or a line without words.
bool splitCommandLine(const std::string &line, std::vector<std::string> *words);

// A started program: its process id and the write end of its standard input.
struct ChildProgram
{
    pid_t pid = -1;
    int stdinFd = -1;
};

// Starts args[0] (searched on PATH when it has no slash) with the argument
// list, its standard input reading from a new pipe and its output going to
// /dev/null. False (with errno's value in *error) when it cannot be started.
bool spawnWithInputPipe(const std::vector<std::string> &args, ChildProgram *child, int *error);

// Waits for the program to exit; true when it exited with status 0.
bool waitForExit(pid_t pid);

// Writes all of `size` bytes to a file or pipe, retrying short writes. A pipe
// whose reader has gone fails with EPIPE without raising SIGPIPE: the signal
// is blocked for the calling thread around the write and a SIGPIPE the write
// raised is taken back, so the process's signal handling is left alone.
bool writeFully(int fd, const void *data, size_t size);

} // namespace dj::audiolayer
