#pragma once

namespace dj::test {

// A stand-in for the disk under the library's files: installed as SQLite's
// default file system (for the connections opened after that), it passes
// every call through until it is made full; every write then fails as on a
// full disk, until the space returns.
class FullDisk
{
public:
    // Idempotent; call before the connections it should serve are opened.
    static void install();
    // While an object lives, the disk is full.
    FullDisk();
    ~FullDisk();
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;
    // The writes refused since this object was made.
    int refusedWrites() const;

private:
    int m_refusedBefore;
};

} // namespace dj::test
