/*
 * Drives one libcurl easy handle to its end through a multi handle of its own, with Asio's reactor
 * doing the waiting in place of curl's poll loop. perform makes a strand and a shared Transfer,
 * then runs Transfer::run on that strand; run installs curl's socket, timer and close callbacks,
 * adds the handle and waits on done_ until finish cancels it. Each socket curl asks about gets a
 * Watch whose non-owning descriptor waits for readiness and reports it through act, which calls
 * curl_multi_socket_action and then collect. Handlers hold shared pointers to the Transfer and
 * Watch, so a stale handler is stopped by the released flag and the generation count.
 */
#include "platform/http/curl_asio.h"

#include <openssl/crypto.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>

#include <asio/any_io_executor.hpp>
#include <asio/co_spawn.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace halvane::platform::http_detail {

namespace {

using Strand = asio::strand<asio::any_io_executor>;

// One easy handle on one multi handle. Only touched from `strand_` while the transfer runs;
// handlers keep the object alive through shared pointers.
class Transfer : public std::enable_shared_from_this<Transfer> {
  public:
    // Both timers are bound to the strand, so their handlers run there; done_ is set to the far
    // future so waiting on it ends only through cancel.
    explicit Transfer(Strand strand) : strand_(strand), curl_timer_(strand), done_(strand) {
        done_.expires_at(asio::steady_timer::time_point::max());
    }

    // Releases watches before cleanup so no descriptor still refers to an fd that cleanup closes;
    // also frees the multi handle when run returned early after creating it.
    ~Transfer() {
        release_all();
        if (multi_ != nullptr) {
            curl_multi_cleanup(multi_);
        }
    }

    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    asio::awaitable<CURLcode> run(CURL* easy);

  private:
    // reading and writing mark a pending wait of that kind, so arm never starts a second one;
    // released tells pending handlers the fd is no longer theirs.
    struct Watch {
        explicit Watch(const Strand& strand) : descriptor(strand) {}
        asio::posix::stream_descriptor descriptor;  // never owns the fd: curl does
        int wanted = 0;                             // CURL_POLL_IN / CURL_POLL_OUT bits
        bool reading = false;
        bool writing = false;
        bool released = false;
    };

    static int on_socket(CURL* easy, curl_socket_t fd, int what, void* userp, void* socketp);
    static int on_timer(CURLM* multi, long timeout_ms, void* userp);
    static int on_close(void* clientp, curl_socket_t fd);

    void arm(curl_socket_t fd, const std::shared_ptr<Watch>& watch);
    void wait_for(curl_socket_t fd, const std::shared_ptr<Watch>& watch,
                  asio::posix::descriptor_base::wait_type type);
    void act(curl_socket_t fd, int events);
    void collect();
    void finish(CURLcode result);
    void forget(curl_socket_t fd);
    void release_all();

    Strand strand_;
    CURLM* multi_ = nullptr;
    asio::steady_timer curl_timer_;
    // Bumped by every on_timer call; each timer handler compares it with the value it captured.
    unsigned timer_generation_ = 0;
    asio::steady_timer done_;  // never expires; cancelled when the transfer ends
    std::map<curl_socket_t, std::shared_ptr<Watch>> watches_;
    bool watch_failed_ = false;
    bool finished_ = false;
    CURLcode result_ = CURLE_OK;
};

asio::awaitable<CURLcode> Transfer::run(CURL* easy) {
    multi_ = curl_multi_init();
    if (multi_ == nullptr) {
        co_return CURLE_FAILED_INIT;
    }
    // curl gets the raw this; it stays valid because perform holds the shared pointer until run
    // returns.
    if (curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &Transfer::on_socket) != CURLM_OK ||
        curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this) != CURLM_OK ||
        curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &Transfer::on_timer) != CURLM_OK ||
        curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this) != CURLM_OK ||
        curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &Transfer::on_close) != CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this) != CURLE_OK) {
        co_return CURLE_FAILED_INIT;
    }
    if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
        co_return CURLE_FAILED_INIT;
    }
    // Catches a result or watch failure already present, so the wait below is skipped when nothing
    // is left.
    collect();
    if (!finished_) {
        asio::error_code ignored;
        // The error is ignored because cancellation is how this wait normally ends.
        co_await done_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
    // Cleanup still sees on_close pointing here, so it releases each watch before closing.
    curl_multi_remove_handle(multi_, easy);
    // Closes the connections the multi handle kept, through on_close.
    curl_multi_cleanup(multi_);
    multi_ = nullptr;
    // The easy handle outlives this Transfer, so its close callback must no longer point here.
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, nullptr);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, nullptr);
    // Ends a pending timer handler so its shared pointer is let go.
    curl_timer_.cancel();
    release_all();
    co_return result_;
}

int Transfer::on_socket(CURL*, curl_socket_t fd, int what, void* userp, void*) {
    auto* self = static_cast<Transfer*>(userp);
    if (what == CURL_POLL_REMOVE) {
        self->forget(fd);
        return 0;
    }
    // operator[] inserts an empty pointer first, which is why the failure path erases the entry.
    auto& watch = self->watches_[fd];
    if (!watch) {
        watch = std::make_shared<Watch>(self->strand_);
        asio::error_code ec;
        watch->descriptor.assign(fd, ec);
        if (ec) {
            // Cannot watch this socket: end the transfer as one that could not connect.
            self->watches_.erase(fd);
            self->watch_failed_ = true;
            return 0;
        }
    }
    // Replaced on every call: with CURL_POLL_INOUT both bits are set and arm starts two waits; a
    // later CURL_POLL_IN clears the write bit, so that wait's handler no longer acts.
    watch->wanted = what & (CURL_POLL_IN | CURL_POLL_OUT);
    self->arm(fd, watch);
    return 0;
}

int Transfer::on_timer(CURLM*, long timeout_ms, void* userp) {
    auto* self = static_cast<Transfer*>(userp);
    // A handler that already completed must not act on a timeout curl has since replaced.
    const unsigned generation = ++self->timer_generation_;
    // A negative timeout is curl asking to delete its timer; the generation was already bumped, so
    // a handler that completes anyway does nothing.
    if (timeout_ms < 0) {
        self->curl_timer_.cancel();
        return 0;
    }
    // Even a 0 ms timeout completes through the strand, never inside this callback, so
    // socket_action is not entered again from within curl.
    self->curl_timer_.expires_after(std::chrono::milliseconds(timeout_ms));
    self->curl_timer_.async_wait(
        [self = self->shared_from_this(), generation](const asio::error_code& ec) {
            if (ec || generation != self->timer_generation_) {
                return;
            }
            self->act(CURL_SOCKET_TIMEOUT, 0);
        });
    return 0;
}

// Stops watching before the fd goes away, so that the reactor never deregisters a number the
// system has already handed to someone else.
int Transfer::on_close(void* clientp, curl_socket_t fd) {
    static_cast<Transfer*>(clientp)->forget(fd);
    return ::close(fd);
}

void Transfer::arm(curl_socket_t fd, const std::shared_ptr<Watch>& watch) {
    if ((watch->wanted & CURL_POLL_IN) != 0 && !watch->reading) {
        watch->reading = true;
        wait_for(fd, watch, asio::posix::descriptor_base::wait_read);
    }
    if ((watch->wanted & CURL_POLL_OUT) != 0 && !watch->writing) {
        watch->writing = true;
        wait_for(fd, watch, asio::posix::descriptor_base::wait_write);
    }
}

// Aborts come from release or cancel and are not reported; any other error reaches curl as
// CURL_CSELECT_ERR.
void Transfer::wait_for(curl_socket_t fd, const std::shared_ptr<Watch>& watch,
                        asio::posix::descriptor_base::wait_type type) {
    const bool read = type == asio::posix::descriptor_base::wait_read;
    watch->descriptor.async_wait(
        type, [self = shared_from_this(), watch, fd, read](const asio::error_code& ec) {
            (read ? watch->reading : watch->writing) = false;
            if (watch->released) {
                return;
            }
            if (ec) {
                if (ec != asio::error::operation_aborted) {
                    self->act(fd, CURL_CSELECT_ERR);
                }
                return;
            }
            const int flag = read ? CURL_POLL_IN : CURL_POLL_OUT;
            // curl may have dropped this direction since the wait began.
            if ((watch->wanted & flag) != 0) {
                self->act(fd, read ? CURL_CSELECT_IN : CURL_CSELECT_OUT);
            }
            // act may have made curl remove or close this socket, which sets released.
            if (!watch->released) {
                self->arm(fd, watch);
            }
        });
}

// Handlers can still run after finish or after run has cleared multi_; they are ignored then.
void Transfer::act(curl_socket_t fd, int events) {
    if (multi_ == nullptr || finished_) {
        return;
    }
    int running = 0;
    // The running count is not used; completion is detected through curl_multi_info_read.
    curl_multi_socket_action(multi_, fd, events, &running);
    collect();
}

// There is one easy handle, so the first DONE message decides; finish ignores any later call.
void Transfer::collect() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg == CURLMSG_DONE) {
            finish(message->data.result);
        }
    }
    // Checked after the messages, so a result curl reported in the same pass takes precedence.
    if (watch_failed_) {
        finish(CURLE_COULDNT_CONNECT);
    }
}

void Transfer::finish(CURLcode result) {
    if (finished_) {
        return;
    }
    finished_ = true;
    result_ = result;
    // Resumes run from its wait on done_.
    done_.cancel();
}

// A no-op for an fd that was never watched or was already forgotten.
void Transfer::forget(curl_socket_t fd) {
    auto found = watches_.find(fd);
    if (found == watches_.end()) {
        return;
    }
    found->second->released = true;
    found->second->descriptor.release();  // cancels its waits; the fd stays open
    watches_.erase(found);
}

void Transfer::release_all() {
    for (auto& [fd, watch] : watches_) {
        watch->released = true;
        watch->descriptor.release();
    }
    watches_.clear();
}

}  // namespace

bool curl_ready() {
    // Initialised once per process; a failed initialisation is remembered and never retried.
    static const bool ready = [] {
        // OpenSSL would otherwise tear itself down at exit under a transfer still running on
        // a worker thread.
        OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
        return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    }();
    return ready;
}

asio::awaitable<CURLcode> perform(CURL* easy) {
    // Every transfer gets a fresh strand on the caller's executor; the local shared pointer keeps
    // the Transfer alive until run returns.
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    auto transfer = std::make_shared<Transfer>(strand);
    co_return co_await asio::co_spawn(strand, transfer->run(easy), asio::use_awaitable);
}

}  // namespace halvane::platform::http_detail
