/* Loaded with LD_PRELOAD by tests/tool/opens.sh: every path the process opens, a line each,
 * appended to the file that TESSALUME_OPEN_LOG names. The calls are passed on to the C library
 * unchanged; the log is written with raw system calls so that it never sees itself. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

/* The environment is read on each call, so without the variable nothing is logged. A null path or
   a log that cannot be opened ends the logging quietly, and the wrappers pass the call on all the
   same. */
static void Note(const char* path)
{
    const char* log = getenv("TESSALUME_OPEN_LOG");
    if (log == NULL || path == NULL)
        return;
    /* O_APPEND puts each write at the end of the log even when several processes share it, and
       O_CLOEXEC keeps the descriptor from a program started by another thread before the close. */
    const long descriptor = syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return;
    /* One write a line, so that lines of threads do not interleave. */
    char line[4096];
    /* One byte stays free for the newline: a path of 5000 bytes is cut to 4095 and fills the
       buffer with a line of 4096. */
    const size_t length = strnlen(path, sizeof line - 1);
    memcpy(line, path, length);
    line[length] = '\n';
    syscall(SYS_write, (int)descriptor, line, length + 1);
    syscall(SYS_close, (int)descriptor);
}

/* RTLD_NEXT searches the libraries after this one. A plain lookup could find the wrapper itself,
   which would then call itself without end. */
static void* Next(const char* name) { return dlsym(RTLD_NEXT, name); }

/* Callers need pass a mode only when a file may be created, so the argument is left untouched when
   none of these bits is set, and 0 takes its place. */
static mode_t ModeOf(int flags, va_list arguments)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t)va_arg(arguments, int) : 0;
}

#define OPEN_LIKE(name)                                                    \
    int name(const char* path, int flags, ...)                             \
    {                                                                      \
        va_list arguments;                                                 \
        va_start(arguments, flags);                                        \
        const mode_t mode = ModeOf(flags, arguments);                      \
        va_end(arguments);                                                 \
        Note(path);                                                        \
        int (*next)(const char*, int, ...) = Next(#name);                  \
        return next(path, flags, mode);                                    \
    }
/* The path is logged as given: a relative one appears without the directory that it is relative
   to. */
#define OPENAT_LIKE(name)                                                  \
    int name(int directory, const char* path, int flags, ...)              \
    {                                                                      \
        va_list arguments;                                                 \
        va_start(arguments, flags);                                        \
        const mode_t mode = ModeOf(flags, arguments);                      \
        va_end(arguments);                                                 \
        Note(path);                                                        \
        int (*next)(int, const char*, int, ...) = Next(#name);             \
        return next(directory, path, flags, mode);                         \
    }

OPEN_LIKE(open)
OPEN_LIKE(open64)
OPENAT_LIKE(openat)
OPENAT_LIKE(openat64)

/* The checked forms that _FORTIFY_SOURCE calls. */
int __open_2(const char* path, int flags)
{
    /* This form has no variable arguments and so no mode to fetch. */
    Note(path);
    int (*next)(const char*, int) = Next("__open_2");
    return next(path, flags);
}
int __open64_2(const char* path, int flags)
{
    Note(path);
    int (*next)(const char*, int) = Next("__open64_2");
    return next(path, flags);
}

FILE* fopen(const char* path, const char* mode)
{
    /* The C library's fopen opens its file by an internal call that does not pass through the
       wrappers of open, so it needs one of its own. */
    Note(path);
    FILE* (*next)(const char*, const char*) = Next("fopen");
    return next(path, mode);
}
FILE* fopen64(const char* path, const char* mode)
{
    Note(path);
    FILE* (*next)(const char*, const char*) = Next("fopen64");
    return next(path, mode);
}
