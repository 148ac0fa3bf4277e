// The CAT line over a USB serial adapter: a bulk IN reader (FTDI chips put
// two status bytes before every packet, taken off here) and a writer thread
// that sends what is queued, 64 bytes at a time with one transfer in flight,
// so that a caller never blocks on the bus.
#include <deque>

#include "corvane/audio/usb/usb_serial.hpp"
#include "corvane/mutex.hpp"
#include "corvane/thread.hpp"

namespace corvane::audio {
namespace {

constexpr auto kReadTimeout = std::chrono::milliseconds(20);
constexpr auto kWriteTimeout = std::chrono::seconds(1);
constexpr size_t kTransferBytes = 64;
constexpr unsigned kQueuedReads = 2;

class UsbCatReader : public CatReader {
public:
    UsbCatReader(std::shared_ptr<UsbHandle> h, std::unique_ptr<UsbReader> r)
        : handle_(std::move(h)), r_(std::move(r)) {}
    IoResult<size_t> read(char* buf, size_t len) override {
        return r_->read({reinterpret_cast<std::uint8_t*>(buf), len}, kReadTimeout);
    }

private:
    std::shared_ptr<UsbHandle> handle_;  // keeps the device open while the reader lives
    std::unique_ptr<UsbReader> r_;
};

class FtdiCatReader : public CatReader {
public:
    FtdiCatReader(std::shared_ptr<UsbHandle> h, std::unique_ptr<UsbReader> r, size_t max_packet)
        : handle_(std::move(h)), r_(std::move(r)), packet_(max_packet) {}
    IoResult<size_t> read(char* buf, size_t len) override {
        if (queue_.empty()) {
            size_t got = TRY(r_->read(packet_, kReadTimeout));
            for (size_t at = 0; at < got; at += packet_.size()) {
                size_t end = std::min(got, at + packet_.size());
                if (end - at > 2) queue_.insert(queue_.end(), packet_.begin() + at + 2, packet_.begin() + end);
            }
        }
        size_t n = std::min(len, queue_.size());
        std::copy_n(queue_.begin(), n, buf);
        queue_.erase(queue_.begin(), queue_.begin() + n);
        return n;
    }

private:
    std::shared_ptr<UsbHandle> handle_;
    std::unique_ptr<UsbReader> r_;
    std::vector<std::uint8_t> packet_;
    std::deque<std::uint8_t> queue_;
};

// Lock order: only this mutex; the transfer runs outside it.
struct UsbWriterState {
    Mutex mu;
    CondVar cv;
    std::deque<std::uint8_t> queue GUARDED_BY(mu);
    std::optional<std::string> error GUARDED_BY(mu);
    size_t in_flight GUARDED_BY(mu) = 0;
    bool stop GUARDED_BY(mu) = false;
};

void writer_loop(const std::shared_ptr<UsbSerial>& serial, const std::shared_ptr<UsbWriterState>& w) {
    for (;;) {
        std::vector<std::uint8_t> chunk;
        size_t n = 0;
        {
            MutexLock lock(w->mu);
            w->cv.wait(lock, [&] {
                w->mu.assert_held();
                return w->stop || !w->queue.empty();
            });
            if (w->stop) return;  // what is still queued is dropped with the port
            n = std::min(kTransferBytes, w->queue.size());
            chunk.assign(w->queue.begin(), w->queue.begin() + n);
            w->queue.erase(w->queue.begin(), w->queue.begin() + n);
            w->in_flight = n;
        }
        auto sent = serial->handle->bulk_write(serial->out_endpoint, chunk, kWriteTimeout);
        MutexLock lock(w->mu);
        w->in_flight = 0;
        if (!sent.ok()) {
            w->error = sent.error();
            w->queue.clear();
        } else if (*sent < n) {
            w->queue.insert(w->queue.begin(), chunk.begin() + *sent, chunk.end());
        }
        w->cv.notify_all();
    }
}

class UsbCatWriter : public CatWriter {
public:
    explicit UsbCatWriter(std::shared_ptr<UsbWriterState> w) : w_(std::move(w)) {}
    ~UsbCatWriter() override {
        MutexLock lock(w_->mu);
        w_->stop = true;
        w_->cv.notify_all();
    }
    IoStatus write_all(std::string_view bytes) override {
        MutexLock lock(w_->mu);
        if (w_->error) return io_error(IoKind::Other, *w_->error);
        w_->queue.insert(w_->queue.end(), bytes.begin(), bytes.end());
        w_->cv.notify_all();
        return {};
    }
    IoResult<size_t> pending() override {
        MutexLock lock(w_->mu);
        if (w_->error) return io_error(IoKind::Other, *w_->error);
        return w_->queue.size() + w_->in_flight;
    }
    IoStatus discard() override {
        MutexLock lock(w_->mu);
        w_->queue.clear();
        return {};
    }

private:
    std::shared_ptr<UsbWriterState> w_;
};

}  // namespace

IoResult<std::unique_ptr<CatWriter>> spawn_usb_writer(const std::shared_ptr<UsbSerial>& s) {
    auto state = std::make_shared<UsbWriterState>();
    // The thread holds the port and the state until the handle's drop stops it.
    auto thread = TRY(spawn_thread("corvane-usb-out", [s, state] { writer_loop(s, state); }));
    thread.detach();
    return std::unique_ptr<CatWriter>(std::make_unique<UsbCatWriter>(state));
}

IoResult<CatPort> usb_cat_port(const std::shared_ptr<UsbSerial>& s) {
    auto reader = TRY(s->handle->open_reader(s->in_endpoint, kQueuedReads, s->max_packet));
    CatPort port;
    if (s->chip == SerialChip::Ftdi)
        port.reader = std::make_unique<FtdiCatReader>(s->handle, std::move(reader), s->max_packet);
    else port.reader = std::make_unique<UsbCatReader>(s->handle, std::move(reader));
    port.writer = TRY(spawn_usb_writer(s));
    return port;
}

}  // namespace corvane::audio
