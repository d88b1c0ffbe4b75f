// Unbounded FIFO with many senders and one receiver; sending never blocks.
#pragma once
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace kronvel {

// Sender and Receiver share one State through shared_ptr, so it lives until the last handle goes.
// Once receiver_alive turns false it never turns true again, and every later send returns false.
template <typename T>
class Channel {
  struct State {
    std::mutex mutex;
    std::deque<T> queue;
    bool receiver_alive = true;
  };

 public:
  class Sender {
   public:
    // False when the receiver is gone; the message is then dropped.
    bool send(T value) const {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return false;
      state_->queue.push_back(std::move(value));
      return true;
    }

   private:
    friend class Channel;
    explicit Sender(std::shared_ptr<State> s) : state_(std::move(s)) {}
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    // Moving leaves the source with a null state_, which the destructor checks so that a
    // moved-from receiver does not close the channel.
    Receiver(Receiver&&) = default;
    Receiver& operator=(Receiver&&) = default;
    ~Receiver() {
      if (!state_) return;
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      // Clearing destroys the messages still queued now, rather than when the last Sender lets go
      // of the state.
      state_->queue.clear();
    }
    std::optional<T> try_recv() {
      std::lock_guard lock(state_->mutex);
      if (state_->queue.empty()) return std::nullopt;
      T value = std::move(state_->queue.front());
      state_->queue.pop_front();
      return value;
    }

   private:
    friend class Channel;
    explicit Receiver(std::shared_ptr<State> s) : state_(std::move(s)) {}
    std::shared_ptr<State> state_;
  };

  // Sender has no declared copy or move, so it stays copyable and gives the many senders. Receiver
  // declares its moves, so it cannot be copied and remains the one receiver.
  static std::pair<Sender, Receiver> make() {
    auto state = std::make_shared<State>();
    return {Sender(state), Receiver(state)};
  }
};

}  // namespace kronvel
