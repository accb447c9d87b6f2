/* Force-included into every source of the apple-proxy build: the closest
 * this Linux machine comes to Apple's toolchain. The usual system headers are
 * read first, then every Linux-only call and flag that macOS lacks is
 * poisoned, so that only the project's own uses of them fail to compile. */
#ifndef VEXO_APPLE_TOOLCHAIN_PROXY_H
#define VEXO_APPLE_TOOLCHAIN_PROXY_H

#ifdef __cplusplus
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#else
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#endif
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#undef SOCK_CLOEXEC
#undef SOCK_NONBLOCK
#undef MSG_NOSIGNAL
#undef MSG_MORE
#undef O_PATH
#undef O_TMPFILE
#undef O_DIRECT
#undef O_NOATIME
#undef SO_REUSEPORT_LB

#pragma GCC poison pipe2 accept4 dup3 SOCK_CLOEXEC SOCK_NONBLOCK MSG_NOSIGNAL MSG_MORE O_PATH O_TMPFILE O_DIRECT \
    O_NOATIME
#pragma GCC poison memrchr rawmemchr mempcpy strchrnul secure_getenv get_current_dir_name canonicalize_file_name
#pragma GCC poison epoll_create epoll_create1 epoll_ctl epoll_wait eventfd signalfd timerfd_create inotify_init
#pragma GCC poison prctl vmsplice fallocate posix_fallocate syncfs memfd_create getrandom
#pragma GCC poison sched_getcpu gettid pthread_getattr_np program_invocation_name
#pragma GCC poison posix_spawn_file_actions_addchdir_np posix_spawn_file_actions_addclosefrom_np

#endif
