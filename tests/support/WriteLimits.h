// Ways to make writes fail that hold for root too (CI runs as root): folder permissions with
// root's two overriding capabilities dropped, and a file-size limit, which binds every user and
// stands in for a full disk. Linux only; test code only.
#pragma once
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <string>

namespace test_support {

// Root reads and writes through file permissions by CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH.
// Drops the two capabilities from this process's effective set for its lifetime (the permitted
// set keeps them, so they come back at the end). Nothing to do for a user without them.
class NoFileOverride {
public:
    NoFileOverride() {
        if (!Get(_saved)) return;
        __user_cap_data_struct reduced[2] = {_saved[0], _saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        _ok = Set(reduced);
    }
    ~NoFileOverride() {
        if (_ok) Set(_saved);
    }
    NoFileOverride(const NoFileOverride&) = delete;
    NoFileOverride& operator=(const NoFileOverride&) = delete;
    bool Ok() const { return _ok; }

    // A shell prefix that runs a program without them: after exec, root gets its bounding set
    // back as effective capabilities, so the bounding set is where they must go.
    static std::string ShellPrefix() {
        return geteuid() == 0 ? "setpriv --bounding-set=-dac_override,-dac_read_search " : "";
    }

private:
    static bool Get(__user_cap_data_struct (&data)[2]) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return syscall(SYS_capget, &header, data) == 0;
    }
    static bool Set(__user_cap_data_struct (&data)[2]) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return syscall(SYS_capset, &header, data) == 0;
    }
    __user_cap_data_struct _saved[2]{};
    bool _ok = false;
};

// Caps the size any file of this process may grow to, for its lifetime, with SIGXFSZ ignored as
// the game ignores it: a write past the limit then fails with EFBIG, like one on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        _oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &_saved);
        rlimit limit = _saved;
        limit.rlim_cur = bytes;
        _ok = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &_saved);
        std::signal(SIGXFSZ, _oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool Ok() const { return _ok; }

private:
    rlimit _saved{};
    void (*_oldHandler)(int) = SIG_DFL;
    bool _ok = false;
};

}  // namespace test_support
