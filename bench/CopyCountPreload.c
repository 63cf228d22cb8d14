// Preloaded into a command (LD_PRELOAD) to count the copies of large pieces of memory it makes:
// every memcpy and memmove of at least KD_COPY_MIN bytes (default 16384) that goes through the C
// library, and every read the kernel makes into the program's memory (read, pread, preadv) of at
// least as many bytes. At exit it prints one line on standard error:
//   copies: memory N calls B bytes, kernel N calls B bytes
// A compressed frame is far larger than any row of a picture, so with a threshold under the
// smallest frame and over the largest row the counts are the frames' copies.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static size_t g_min = 16384;
static uint64_t g_copies, g_copyBytes, g_reads, g_readBytes;

static void* (*g_memcpy)(void*, const void*, size_t);
static void* (*g_memmove)(void*, const void*, size_t);
static ssize_t (*g_read)(int, void*, size_t);
static ssize_t (*g_pread)(int, void*, size_t, off_t);
static ssize_t (*g_preadv)(int, const struct iovec*, int, off_t);

// Before the real functions are found (dlsym may copy memory itself): a plain byte loop.
static void* Bytes(void* to, const void* from, size_t n, int overlap) {
    unsigned char* d = to;
    const unsigned char* s = from;
    if (overlap && d > s && d < s + n) {
        while (n--) d[n] = s[n];
    } else {
        for (size_t i = 0; i < n; ++i) d[i] = s[i];
    }
    return to;
}

static void CountCopy(size_t n) {
    if (n < g_min) return;
    __atomic_fetch_add(&g_copies, 1, __ATOMIC_RELAXED);
    __atomic_fetch_add(&g_copyBytes, n, __ATOMIC_RELAXED);
}

static void CountRead(ssize_t n) {
    if (n < 0 || (size_t)n < g_min) return;
    __atomic_fetch_add(&g_reads, 1, __ATOMIC_RELAXED);
    __atomic_fetch_add(&g_readBytes, (uint64_t)n, __ATOMIC_RELAXED);
}

__attribute__((constructor)) static void Start(void) {
    g_memcpy = (void* (*)(void*, const void*, size_t))dlsym(RTLD_NEXT, "memcpy");
    g_memmove = (void* (*)(void*, const void*, size_t))dlsym(RTLD_NEXT, "memmove");
    g_read = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
    g_pread = (ssize_t(*)(int, void*, size_t, off_t))dlsym(RTLD_NEXT, "pread64");
    g_preadv = (ssize_t(*)(int, const struct iovec*, int, off_t))dlsym(RTLD_NEXT, "preadv64");
    const char* min = getenv("KD_COPY_MIN");
    if (min && *min) g_min = (size_t)strtoull(min, NULL, 10);
}

__attribute__((destructor)) static void Report(void) {
    fprintf(stderr, "copies: memory %llu calls %llu bytes, kernel %llu calls %llu bytes\n",
            (unsigned long long)g_copies, (unsigned long long)g_copyBytes, (unsigned long long)g_reads,
            (unsigned long long)g_readBytes);
}

void* memcpy(void* to, const void* from, size_t n) {
    CountCopy(n);
    return g_memcpy ? g_memcpy(to, from, n) : Bytes(to, from, n, 0);
}

void* memmove(void* to, const void* from, size_t n) {
    CountCopy(n);
    return g_memmove ? g_memmove(to, from, n) : Bytes(to, from, n, 1);
}

void* __memcpy_chk(void* to, const void* from, size_t n, size_t room) {
    (void)room;
    return memcpy(to, from, n);
}

void* __memmove_chk(void* to, const void* from, size_t n, size_t room) {
    (void)room;
    return memmove(to, from, n);
}

ssize_t read(int fd, void* buffer, size_t count) {
    const ssize_t n = g_read(fd, buffer, count);
    CountRead(n);
    return n;
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    const ssize_t n = g_pread(fd, buffer, count, offset);
    CountRead(n);
    return n;
}
ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) __attribute__((alias("pread")));

ssize_t preadv(int fd, const struct iovec* iov, int count, off_t offset) {
    const ssize_t n = g_preadv(fd, iov, count, offset);
    CountRead(n);
    return n;
}
ssize_t preadv64(int fd, const struct iovec* iov, int count, off_t offset) __attribute__((alias("preadv")));
