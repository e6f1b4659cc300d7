/* A disk that loses what was not flushed, for the power-cut tests.
 *
 *   vt-cutdisk MOUNTPOINT MIB SNAPSHOTS
 *
 * A FUSE file system of one file, MOUNTPOINT/disk (MIB MiB), meant for a
 * loop device. Its writes go into a cache; only an fsync (what the loop
 * device makes of a cache flush) makes them durable. Writing a number N to
 * MOUNTPOINT/cut saves the durable bytes, what a disk with a write cache
 * keeps through a power cut at that moment, as SNAPSHOTS/cut-N.img.
 * MOUNTPOINT/stats reads "writes W flushes F". Runs in the foreground, one
 * request at a time, until unmounted. */
#define FUSE_USE_VERSION 31
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kBlock = 4096 };

static unsigned char* cache_;    /* what reads see */
static unsigned char* durable_;  /* what a power cut keeps */
static unsigned char* dirty_;    /* per block: written since the last flush */
static size_t size_;
static const char* snapshots_;
static unsigned long writes_, flushes_;

static int Getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
    (void)fi;
    memset(st, 0, sizeof *st);
    if (strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
    } else if (strcmp(path, "/disk") == 0) {
        st->st_mode = S_IFREG | 0600;
        st->st_nlink = 1;
        st->st_size = (off_t)size_;
    } else if (strcmp(path, "/cut") == 0 || strcmp(path, "/stats") == 0) {
        st->st_mode = S_IFREG | 0600;
        st->st_nlink = 1;
        st->st_size = strcmp(path, "/stats") == 0 ? 64 : 0;
    } else {
        return -ENOENT;
    }
    return 0;
}

static int Readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t off, struct fuse_file_info* fi,
                   enum fuse_readdir_flags flags) {
    (void)off, (void)fi, (void)flags;
    if (strcmp(path, "/") != 0) return -ENOENT;
    fill(buf, ".", NULL, 0, 0);
    fill(buf, "..", NULL, 0, 0);
    fill(buf, "disk", NULL, 0, 0);
    fill(buf, "cut", NULL, 0, 0);
    fill(buf, "stats", NULL, 0, 0);
    return 0;
}

static int Open(const char* path, struct fuse_file_info* fi) {
    (void)fi;
    if (strcmp(path, "/disk") && strcmp(path, "/cut") && strcmp(path, "/stats")) return -ENOENT;
    fi->direct_io = strcmp(path, "/disk") != 0;
    return 0;
}

static int Truncate(const char* path, off_t size, struct fuse_file_info* fi) {
    (void)size, (void)fi;
    return strcmp(path, "/cut") == 0 ? 0 : -EPERM;
}

static int Read(const char* path, char* buf, size_t n, off_t off, struct fuse_file_info* fi) {
    (void)fi;
    if (strcmp(path, "/stats") == 0) {
        char text[64];
        const int len = snprintf(text, sizeof text, "writes %lu flushes %lu\n", writes_, flushes_);
        if (off >= len) return 0;
        if (n > (size_t)(len - off)) n = (size_t)(len - off);
        memcpy(buf, text + off, n);
        return (int)n;
    }
    if (strcmp(path, "/disk") != 0) return 0;
    if ((size_t)off >= size_) return 0;
    if (n > size_ - (size_t)off) n = size_ - (size_t)off;
    memcpy(buf, cache_ + off, n);
    return (int)n;
}

static int Cut(const char* buf, size_t n) {
    char name[64] = {0}, path[4096];
    memcpy(name, buf, n < sizeof name - 1 ? n : sizeof name - 1);
    name[strcspn(name, "\n")] = 0;
    snprintf(path, sizeof path, "%s/cut-%s.img", snapshots_, name);
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return -errno;
    size_t done = 0;
    while (done < size_) {
        const ssize_t w = write(fd, durable_ + done, size_ - done);
        if (w <= 0) {
            close(fd);
            return -EIO;
        }
        done += (size_t)w;
    }
    close(fd);
    return (int)n;
}

static int Write(const char* path, const char* buf, size_t n, off_t off, struct fuse_file_info* fi) {
    (void)fi;
    if (strcmp(path, "/cut") == 0) return Cut(buf, n);
    if (strcmp(path, "/disk") != 0) return -EPERM;
    if ((size_t)off >= size_) return -ENOSPC;
    if (n > size_ - (size_t)off) n = size_ - (size_t)off;
    memcpy(cache_ + off, buf, n);
    for (size_t b = (size_t)off / kBlock; b <= ((size_t)off + n - 1) / kBlock; ++b) dirty_[b] = 1;
    ++writes_;
    return (int)n;
}

static int Fsync(const char* path, int datasync, struct fuse_file_info* fi) {
    (void)datasync, (void)fi;
    if (strcmp(path, "/disk") != 0) return 0;
    for (size_t b = 0; b < size_ / kBlock; ++b)
        if (dirty_[b]) {
            memcpy(durable_ + b * kBlock, cache_ + b * kBlock, kBlock);
            dirty_[b] = 0;
        }
    ++flushes_;
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: vt-cutdisk MOUNTPOINT MIB SNAPSHOTS\n");
        return 2;
    }
    size_ = (size_t)atoi(argv[2]) << 20;
    snapshots_ = argv[3];
    cache_ = calloc(size_, 1);
    durable_ = calloc(size_, 1);
    dirty_ = calloc(size_ / kBlock, 1);
    if (!cache_ || !durable_ || !dirty_) return 1;
    static const struct fuse_operations ops = {
        .getattr = Getattr,
        .readdir = Readdir,
        .open = Open,
        .truncate = Truncate,
        .read = Read,
        .write = Write,
        .fsync = Fsync,
    };
    char* args[] = {argv[0], "-f", "-s", "-o", "allow_other", argv[1], NULL};
    return fuse_main(6, args, &ops, NULL);
}
