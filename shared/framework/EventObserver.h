#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace jov {

// A list of handlers that a publisher notifies, the last registered first. A handler is a method
// of an object or a function. Registration hands out a TSubscription; the subscriber keeps it as
// a member, so that its registration ends when the subscriber is destroyed and a destroyed
// subscriber is never called. Handlers may add and remove registrations while being notified.
template <typename... Args>
class TEventObserver {
 public:
  class TMethodObj;

 private:
  struct State {
    struct Entry {
      std::unique_ptr<TMethodObj> method;
      int subscriptions = 0;
      bool registered = true;
    };
    std::vector<std::shared_ptr<Entry>> entries;

    void Erase(Entry* entry) noexcept {
      for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->get() == entry) {
          entry->registered = false;
          entries.erase(it);  // a running notification still holds the entry
          return;
        }
      }
    }
    void Release(const std::weak_ptr<Entry>& weak) noexcept {
      const std::shared_ptr<Entry> entry = weak.lock();
      if (entry && entry->registered && --entry->subscriptions == 0) Erase(entry.get());
    }
  };

 public:
  using THandler = std::function<void(Args...)>;

  // One registered method: what is called, and what makes two registrations the same.
  class TMethodObj {
   public:
    virtual ~TMethodObj() = default;
    virtual void Call(Args... args) const = 0;
    virtual bool SameAs(const TMethodObj& other) const = 0;
  };

  // Ends its registration when reset or destroyed; harmless after the observer has gone.
  class TSubscription {
   public:
    TSubscription() = default;
    TSubscription(TSubscription&& other) noexcept
        : state_(std::move(other.state_)), entry_(std::move(other.entry_)) {}
    TSubscription& operator=(TSubscription&& other) noexcept {
      if (this != &other) {
        Reset();
        state_ = std::move(other.state_);
        entry_ = std::move(other.entry_);
      }
      return *this;
    }
    TSubscription(const TSubscription&) = delete;
    TSubscription& operator=(const TSubscription&) = delete;
    ~TSubscription() { Reset(); }

    // True while the registration is in the observer's list.
    bool Active() const {
      const std::shared_ptr<typename State::Entry> entry = entry_.lock();
      return entry && entry->registered;
    }

    void Reset() noexcept {
      if (const std::shared_ptr<State> state = state_.lock()) state->Release(entry_);
      state_.reset();
      entry_.reset();
    }

   private:
    friend class TEventObserver;
    TSubscription(const std::shared_ptr<State>& state, const std::shared_ptr<typename State::Entry>& entry)
        : state_(state), entry_(entry) {}
    std::weak_ptr<State> state_;
    std::weak_ptr<typename State::Entry> entry_;
  };

  TEventObserver() = default;
  TEventObserver(const TEventObserver&) = delete;
  TEventObserver& operator=(const TEventObserver&) = delete;

  // Registers object->method. The same method of the same object is registered once: a second
  // Add shares the existing registration, which ends when all its subscriptions have gone or on
  // Remove.
  template <class T>
  [[nodiscard]] TSubscription Add(T* object, void (T::*method)(Args...)) {
    return AddEntry(std::make_unique<MemberMethod<T>>(object, method));
  }

  // Registers a function; every call registers anew.
  [[nodiscard]] TSubscription Add(THandler handler) {
    return AddEntry(std::make_unique<FunctionMethod>(std::move(handler)));
  }

  // Ends the registration of object->method; nothing when it is not registered.
  template <class T>
  void Remove(T* object, void (T::*method)(Args...)) {
    const MemberMethod<T> probe(object, method);
    for (const auto& entry : state_->entries) {
      if (entry->method->SameAs(probe)) {
        state_->Erase(entry.get());
        return;
      }
    }
  }

  // Calls every registered handler, the last registered first. A handler removed during the
  // walk is not called any more, one added during the walk only from the next notification on,
  // and none is called twice. A handler's exception ends the walk and reaches the caller.
  void Notify(Args... args) {
    if (!Enabled()) return;
    // Holds the list and its entries even if a handler destroys this observer.
    const std::shared_ptr<State> state = state_;
    const std::vector<std::shared_ptr<typename State::Entry>> snapshot = state->entries;
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
      if ((*it)->registered) (*it)->method->Call(args...);
    }
  }

  bool Enabled() const { return disableCount_ == 0; }
  int Count() const { return static_cast<int>(state_->entries.size()); }

 private:
  template <class T>
  class MemberMethod : public TMethodObj {
   public:
    MemberMethod(T* object, void (T::*method)(Args...)) : object_(object), method_(method) {}
    void Call(Args... args) const override { (object_->*method_)(args...); }
    bool SameAs(const TMethodObj& other) const override {
      const auto* o = dynamic_cast<const MemberMethod*>(&other);
      return o != nullptr && o->object_ == object_ && o->method_ == method_;
    }

   private:
    T* object_;
    void (T::*method_)(Args...);
  };

  class FunctionMethod : public TMethodObj {
   public:
    explicit FunctionMethod(THandler handler) : handler_(std::move(handler)) {}
    void Call(Args... args) const override { handler_(args...); }
    bool SameAs(const TMethodObj&) const override { return false; }

   private:
    THandler handler_;
  };

  TSubscription AddEntry(std::unique_ptr<TMethodObj> method) {
    for (const auto& entry : state_->entries) {
      if (entry->method->SameAs(*method)) {
        ++entry->subscriptions;
        return TSubscription(state_, entry);
      }
    }
    auto entry = std::make_shared<typename State::Entry>();
    entry->method = std::move(method);
    entry->subscriptions = 1;
    state_->entries.push_back(entry);
    return TSubscription(state_, entry);
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
  // Notification happens only while this is 0.
  int disableCount_ = 0;
};

}  // namespace jov
