// Holding another user's lock while the manager's tools change that user's
// files: the same lock file a request of that user takes, so neither sees
// the other's half-done work.
#pragma once

#include <string>

class OtherUserLock {
public:
    // wait_seconds 0: one try; a lock held by a live request is never broken.
    OtherUserLock(const std::string& user_dir, const char* owner, int wait_seconds);
    ~OtherUserLock();
    OtherUserLock(const OtherUserLock&) = delete;
    OtherUserLock& operator=(const OtherUserLock&) = delete;
    bool held() const { return held_; }
    void release();

private:
    std::string base_;
    bool held_ = false;
};
