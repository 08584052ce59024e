// What this process writes to standard error while a test runs: the
// descriptor itself goes to a file, so lines written by Qt's message handler
// and by plain stdio show alike. Restored when the capture ends.
#pragma once

#include <cstdio>
#include <string>

#include <unistd.h>

class StandardErrorCapture {
public:
    StandardErrorCapture() : file_(std::tmpfile()), saved_(::dup(STDERR_FILENO)) {
        std::fflush(stderr);
        if (file_ && saved_ >= 0)
            ::dup2(::fileno(file_), STDERR_FILENO);
    }
    ~StandardErrorCapture() {
        std::fflush(stderr);
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
        }
        if (file_)
            std::fclose(file_);
    }
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    // Everything written so far.
    std::string text() const {
        std::fflush(stderr);
        std::string all;
        if (!file_)
            return all;
        char chunk[4096];
        for (off_t at = 0;;) {
            const ssize_t got = ::pread(::fileno(file_), chunk, sizeof chunk, at);
            if (got <= 0)
                break;
            all.append(chunk, std::size_t(got));
            at += got;
        }
        return all;
    }

private:
    std::FILE* file_;
    int saved_;
};
