// A drive for the fault scenarios: it shows a folder of this machine as it
// is (a pass-through file system in user space), except that on request its
// writes stall now and then, or its reads fail past a point, the way a busy
// USB stick or a network share that goes away behaves.
//
//   faultdrive [--stall-every=N] [--stall-ms=MS] [--fail-reads-past=BYTES]
//              [--max-write=BYTES] FOLDER MOUNTPOINT [FUSE options]
//
// --stall-every=N    every N-th write (counted over the whole drive) waits
//                    MS milliseconds (default 2000) before it is done
// --max-write=BYTES  the largest write the drive is handed at once, so that
//                    "every N-th write" means the same for every writer
// --fail-reads-past=BYTES
//                    a read that reaches beyond BYTES into any file fails
//                    with EIO; what lies before stays readable
//
// Unmount with `fusermount3 -u MOUNTPOINT` (or `umount` as root).
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <limits.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

static struct {
    int folder;  // the shown folder, opened once; every path is taken relative to it
    unsigned long stallEvery;
    unsigned long stallMs;
    long long failReadsPast;  // < 0: reads never fail
    unsigned maxWrite;        // 0: as large as the kernel allows
    atomic_ulong writes;
} drive = {.folder = -1, .stallMs = 2000, .failReadsPast = -1};

// "/a/b" as seen through the mount is "a/b" below the folder; "/" is ".".
static const char* Relative(const char* path) {
    while (*path == '/') ++path;
    return *path ? path : ".";
}

static int Errno(int result) { return result < 0 ? -errno : result; }

static void* Init(struct fuse_conn_info* conn, struct fuse_config* config) {
    if (drive.maxWrite) conn->max_write = drive.maxWrite;
    // Paths, not node ids, in every call; the kernel asks again rather than
    // trusting what it saw of a file that the folder's owner may change.
    config->use_ino = 1;
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    return NULL;
}

static int GetAttr(const char* path, struct stat* st, struct fuse_file_info* fi) {
    if (fi) return Errno(fstat((int)fi->fh, st));
    return Errno(fstatat(drive.folder, Relative(path), st, AT_SYMLINK_NOFOLLOW));
}

static int Access(const char* path, int mask) { return Errno(faccessat(drive.folder, Relative(path), mask, 0)); }

static int ReadLink(const char* path, char* buffer, size_t size) {
    const ssize_t length = readlinkat(drive.folder, Relative(path), buffer, size - 1);
    if (length < 0) return -errno;
    buffer[length] = '\0';
    return 0;
}

static int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info* fi,
                   enum fuse_readdir_flags flags) {
    (void)offset, (void)fi, (void)flags;
    const int fd = openat(drive.folder, Relative(path), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return -errno;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return -errno;
    }
    for (struct dirent* entry; (entry = readdir(dir));) {
        struct stat st = {.st_ino = entry->d_ino, .st_mode = (mode_t)(DTTOIF(entry->d_type))};
        if (fill(buffer, entry->d_name, &st, 0, 0)) break;
    }
    closedir(dir);
    return 0;
}

static int MakeDir(const char* path, mode_t mode) { return Errno(mkdirat(drive.folder, Relative(path), mode)); }
static int Unlink(const char* path) { return Errno(unlinkat(drive.folder, Relative(path), 0)); }
static int RemoveDir(const char* path) { return Errno(unlinkat(drive.folder, Relative(path), AT_REMOVEDIR)); }

static int SymLink(const char* to, const char* path) { return Errno(symlinkat(to, drive.folder, Relative(path))); }

static int Link(const char* from, const char* to) {
    return Errno(linkat(drive.folder, Relative(from), drive.folder, Relative(to), 0));
}

static int Rename(const char* from, const char* to, unsigned int flags) {
    return Errno(renameat2(drive.folder, Relative(from), drive.folder, Relative(to), flags));
}

static int ChangeMode(const char* path, mode_t mode, struct fuse_file_info* fi) {
    if (fi) return Errno(fchmod((int)fi->fh, mode));
    return Errno(fchmodat(drive.folder, Relative(path), mode, 0));
}

static int ChangeOwner(const char* path, uid_t uid, gid_t gid, struct fuse_file_info* fi) {
    if (fi) return Errno(fchown((int)fi->fh, uid, gid));
    return Errno(fchownat(drive.folder, Relative(path), uid, gid, AT_SYMLINK_NOFOLLOW));
}

static int Truncate(const char* path, off_t size, struct fuse_file_info* fi) {
    if (fi) return Errno(ftruncate((int)fi->fh, size));
    const int fd = openat(drive.folder, Relative(path), O_WRONLY);
    if (fd < 0) return -errno;
    const int result = Errno(ftruncate(fd, size));
    close(fd);
    return result;
}

static int SetTimes(const char* path, const struct timespec times[2], struct fuse_file_info* fi) {
    if (fi) return Errno(futimens((int)fi->fh, times));
    return Errno(utimensat(drive.folder, Relative(path), times, AT_SYMLINK_NOFOLLOW));
}

static int Create(const char* path, mode_t mode, struct fuse_file_info* fi) {
    const int fd = openat(drive.folder, Relative(path), fi->flags, mode);
    if (fd < 0) return -errno;
    fi->fh = (uint64_t)fd;
    return 0;
}

static int Open(const char* path, struct fuse_file_info* fi) {
    const int fd = openat(drive.folder, Relative(path), fi->flags);
    if (fd < 0) return -errno;
    fi->fh = (uint64_t)fd;
    return 0;
}

static int Read(const char* path, char* buffer, size_t size, off_t offset, struct fuse_file_info* fi) {
    (void)path;
    if (drive.failReadsPast >= 0 && offset + (off_t)size > drive.failReadsPast) {
        // What lies before the point is still given, as a share does until it goes.
        if (offset >= drive.failReadsPast) return -EIO;
        size = (size_t)(drive.failReadsPast - offset);
    }
    return Errno((int)pread((int)fi->fh, buffer, size, offset));
}

static void Stall(void) {
    if (drive.stallEvery == 0) return;
    if (atomic_fetch_add(&drive.writes, 1) % drive.stallEvery != drive.stallEvery - 1) return;
    const struct timespec pause = {(time_t)(drive.stallMs / 1000), (long)(drive.stallMs % 1000) * 1000000L};
    nanosleep(&pause, NULL);
}

static int Write(const char* path, const char* buffer, size_t size, off_t offset, struct fuse_file_info* fi) {
    (void)path;
    Stall();
    return Errno((int)pwrite((int)fi->fh, buffer, size, offset));
}

static int StatFs(const char* path, struct statvfs* st) {
    (void)path;
    return Errno(fstatvfs(drive.folder, st));
}

static int Flush(const char* path, struct fuse_file_info* fi) {
    (void)path;
    // Called at every close of a duplicate of the handle: only the last one closes it.
    const int copy = dup((int)fi->fh);
    return copy < 0 ? -errno : Errno(close(copy));
}

static int Release(const char* path, struct fuse_file_info* fi) {
    (void)path;
    close((int)fi->fh);
    return 0;
}

static int FSync(const char* path, int dataOnly, struct fuse_file_info* fi) {
    (void)path;
    return Errno(dataOnly ? fdatasync((int)fi->fh) : fsync((int)fi->fh));
}

static int Allocate(const char* path, int mode, off_t offset, off_t length, struct fuse_file_info* fi) {
    (void)path;
    if (mode) return -EOPNOTSUPP;
    return -posix_fallocate((int)fi->fh, offset, length);
}

// Extended attributes carry Windows' hidden and system bits for Wine. The
// *xattr calls have no "at" form: they go through the path below /proc.
static void FullPath(const char* path, char* full) {
    snprintf(full, PATH_MAX, "/proc/self/fd/%d/%s", drive.folder, Relative(path));
}

static int SetXattr(const char* path, const char* name, const char* value, size_t size, int flags) {
    char full[PATH_MAX];
    FullPath(path, full);
    return Errno(lsetxattr(full, name, value, size, flags));
}

static int GetXattr(const char* path, const char* name, char* value, size_t size) {
    char full[PATH_MAX];
    FullPath(path, full);
    return Errno((int)lgetxattr(full, name, value, size));
}

static int ListXattr(const char* path, char* list, size_t size) {
    char full[PATH_MAX];
    FullPath(path, full);
    return Errno((int)llistxattr(full, list, size));
}

static int RemoveXattr(const char* path, const char* name) {
    char full[PATH_MAX];
    FullPath(path, full);
    return Errno(lremovexattr(full, name));
}

static const struct fuse_operations operations = {
    .init = Init,
    .getattr = GetAttr,
    .access = Access,
    .readlink = ReadLink,
    .readdir = ReadDir,
    .mkdir = MakeDir,
    .symlink = SymLink,
    .unlink = Unlink,
    .rmdir = RemoveDir,
    .rename = Rename,
    .link = Link,
    .chmod = ChangeMode,
    .chown = ChangeOwner,
    .truncate = Truncate,
    .utimens = SetTimes,
    .create = Create,
    .open = Open,
    .read = Read,
    .write = Write,
    .statfs = StatFs,
    .flush = Flush,
    .release = Release,
    .fsync = FSync,
    .fallocate = Allocate,
    .setxattr = SetXattr,
    .getxattr = GetXattr,
    .listxattr = ListXattr,
    .removexattr = RemoveXattr,
};

static int Usage(void) {
    fprintf(stderr,
            "usage: faultdrive [--stall-every=N] [--stall-ms=MS] [--max-write=BYTES] [--fail-reads-past=BYTES] "
            "FOLDER MOUNTPOINT "
            "[FUSE options]\n");
    return 2;
}

static int NumberAfter(const char* arg, const char* prefix, unsigned long long* value) {
    const size_t length = strlen(prefix);
    if (strncmp(arg, prefix, length) != 0) return 0;
    char* end = NULL;
    errno = 0;
    *value = strtoull(arg + length, &end, 10);
    if (errno || end == arg + length || *end) {
        fprintf(stderr, "faultdrive: not a number: %s\n", arg);
        exit(Usage());
    }
    return 1;
}

int main(int argc, char* argv[]) {
    // Our own options, the folder and the mount point, in any order among the
    // FUSE options ("-o name=value", "-f", ...), which FUSE gets as they came.
    const char* folder = NULL;
    char* fuseArgs[argc + 1];
    int count = 0;
    fuseArgs[count++] = argv[0];
    for (int i = 1; i < argc; ++i) {
        unsigned long long value = 0;
        if (NumberAfter(argv[i], "--stall-every=", &value)) {
            drive.stallEvery = (unsigned long)value;
        } else if (NumberAfter(argv[i], "--stall-ms=", &value)) {
            drive.stallMs = (unsigned long)value;
        } else if (NumberAfter(argv[i], "--max-write=", &value)) {
            drive.maxWrite = (unsigned)value;
        } else if (NumberAfter(argv[i], "--fail-reads-past=", &value)) {
            drive.failReadsPast = (long long)value;
        } else if (strncmp(argv[i], "--", 2) == 0) {
            return Usage();
        } else if (strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            fuseArgs[count++] = argv[i++];
            fuseArgs[count++] = argv[i];
        } else if (argv[i][0] != '-' && !folder) {
            folder = argv[i];
        } else {
            fuseArgs[count++] = argv[i];  // the mount point, or a FUSE option
        }
    }
    if (!folder || count < 2) return Usage();
    drive.folder = open(folder, O_RDONLY | O_DIRECTORY);
    if (drive.folder < 0) {
        perror(folder);
        return 1;
    }
    umask(0);
    return fuse_main(count, fuseArgs, &operations, NULL);
}
