// A picture file written block by block while the camera delivers it. The blocks go into
// a file without a name in the picture's folder (a temporary name where the file system
// has no such files); only a transfer that delivered every byte and was written
// completely is flushed to the disk and given the picture's name, and the folder is
// flushed after it, so a picture reported stored survives a power cut. A name therefore
// never holds a half-written picture, and after a failed transfer it holds no picture at
// all.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lensport {

// Flushed: a picture to keep. Throwaway: a file removed again right after (a thumbnail the
// camera insists on sending): the same naming, without flushing to the disk.
enum class Durability { Flushed, Throwaway };

class CaptureFile {
public:
    CaptureFile() = default;
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;
    // A file still open is discarded; the writer thread ends.
    ~CaptureFile();

    // Opens a new temporary file for the picture that will be called finalName.
    // expectedSize is the size the sender announced (0: unknown). A file still open is
    // discarded first. False when the temporary file can't be created (Error() tells why).
    bool Begin(const std::string& finalName, std::uint64_t expectedSize,
               Durability durability = Durability::Flushed);
    bool IsOpen() const { return fd_ >= 0; }

    // Writes a block at its offset from the start. A failed write marks the file as
    // failed; it stays open so the transfer can run to its end.
    void Write(std::uint64_t offset, const void* data, std::size_t length);
    // The same, done by the file's writer thread while the caller goes on (telling the
    // caller's window of the progress, receiving the next block). The bytes must stay
    // valid until WaitWritten returns; Write, Finish and Discard wait for it themselves.
    void WriteBehind(std::uint64_t offset, const void* data, std::size_t length);
    void WaitWritten();
    // Writes a block while meanwhile runs on the caller's thread; returns when both are done
    // (for a block that is valid only until the caller returns).
    void WriteWhile(std::uint64_t offset, const void* data, std::size_t length,
                    const std::function<void()>& meanwhile);
    // For many small blocks each valid only until the caller returns: the block is
    // copied into one of two staging buffers, and a full buffer is written by the writer
    // thread while the caller receives the next blocks into the other one. Write, Finish
    // and Discard take what is staged first.
    void WriteStaged(std::uint64_t offset, const void* data, std::size_t length);

    // Ends the file. When transferOk and every write succeeded and the blocks reached the
    // announced size, the file takes its final name (replacing an older file) and the
    // result is true. Otherwise the temporary file is removed together with any older
    // file under the final name, and the result is false.
    bool Finish(bool transferOk);

    // Removes the temporary file of an unfinished transfer (nothing else).
    void Discard();

    // errno of the failure that spoilt the file (0: none, or the transfer was at fault).
    int Error() const { return error_; }

private:
    struct Block {
        std::uint64_t offset;
        const void* data;
        std::size_t length;
    };
    void WriteNow(std::uint64_t offset, const void* data, std::size_t length);
    // Hands the written bytes up to the last whole piece to the disk without waiting.
    void StartWriteback();
    // Hands the staged bytes to the writer thread once the other buffer is written.
    void FlushStaged();
    void WriterLoop();
    void Fail(int error);
    void CloseDescriptor();
    int OpenTemporaryName(const std::string& folder);
    bool Publish();
    bool FlushFolder();

    int fd_ = -1;
    std::string finalName_;
    std::string temporaryName_; // empty while the file has no name
    std::uint64_t expectedSize_ = 0;
    std::uint64_t end_ = 0;          // furthest byte written
    std::uint64_t writebackEnd_ = 0; // the disk has been handed the bytes before it
    bool failed_ = false;
    int error_ = 0;
    Durability durability_ = Durability::Flushed;
    // Blocks for the writer thread, and whether it is writing one; the thread is started
    // with the first such block and ends with the object.
    std::mutex writerLock_;
    std::condition_variable writerChanged_;
    std::deque<Block> pending_;
    bool writerBusy_ = false;
    bool writerStopping_ = false;
    std::thread writer_;
    // Staging for WriteStaged: the buffer being filled, the file offset of its first
    // byte and how much it holds; the other buffer may be with the writer thread.
    std::vector<std::uint8_t> staging_[2];
    int stagingIndex_ = 0;
    std::uint64_t stagedOffset_ = 0;
    std::size_t stagedLength_ = 0;
};

// The folder part of a path as the file system sees it (up to the last "/"), "." when
// the path names a file in the current directory.
std::string FolderOf(const std::string& path);

} // namespace lensport
