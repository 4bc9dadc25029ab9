// The open ports of a back end, each kept alive and open while a call on it runs.
//
// Every call takes a Use, which holds the port's lock shared; closing takes the port out of the
// table first and then holds the lock exclusively, so it waits for the calls in flight and no
// call ever reaches a descriptor that was closed or handed to another file meanwhile.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace pcomm {

// What an open port of any back end carries; a back end's own port type derives from it.
struct OpenPort
{
    std::shared_mutex inUse; // shared by every call, exclusive by close
    bool closed = false; // written under the exclusive lock
};

template <typename Port> class DeviceTable
{
public:
    // A call in flight; false when the port is not open.
    class Use
    {
    public:
        explicit Use(std::shared_ptr<Port> port)
            : port_(std::move(port))
        {
            if (!port_)
                return;
            lock_ = std::shared_lock(port_->inUse);
            if (port_->closed) {
                lock_.unlock();
                port_.reset();
            }
        }
        explicit operator bool() const { return port_ != nullptr; }
        Port *operator->() const { return port_.get(); }
        Port &operator*() const { return *port_; }

    private:
        std::shared_ptr<Port> port_;
        std::shared_lock<std::shared_mutex> lock_;
    };

    Use use(int32_t number)
    {
        std::shared_ptr<Port> port;
        {
            std::lock_guard guard(lock_);
            auto it = ports_.find(number);
            if (it != ports_.end())
                port = it->second;
        }
        return Use(std::move(port));
    }

    bool contains(int32_t number)
    {
        std::lock_guard guard(lock_);
        return ports_.count(number) != 0;
    }

    // False when the number is taken.
    bool insert(int32_t number, std::shared_ptr<Port> port)
    {
        std::lock_guard guard(lock_);
        return ports_.emplace(number, std::move(port)).second;
    }

    // Takes the port out and, once the calls in flight are done, runs release on it and marks
    // it closed. False when it is not open.
    template <typename Release> bool close(int32_t number, Release release)
    {
        std::shared_ptr<Port> port;
        {
            std::lock_guard guard(lock_);
            auto it = ports_.find(number);
            if (it == ports_.end())
                return false;
            port = std::move(it->second);
            ports_.erase(it);
        }
        retire(*port, release);
        return true;
    }

    // The same for every port, at the end of the back end.
    template <typename Release> void closeAll(Release release)
    {
        std::map<int32_t, std::shared_ptr<Port>> open;
        {
            std::lock_guard guard(lock_);
            open.swap(ports_);
        }
        for (auto &[number, port] : open)
            retire(*port, release);
    }

private:
    template <typename Release> static void retire(Port &port, Release &release)
    {
        std::unique_lock lock(port.inUse);
        release(port);
        port.closed = true;
    }

    std::mutex lock_;
    std::map<int32_t, std::shared_ptr<Port>> ports_;
};

} // namespace pcomm
