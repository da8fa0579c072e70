// The start/stop protocol shared by the storage layer's long-lived objects (the storage service,
// the engines, the RocksDB store): a mutex, a name, a started flag, a start body and an optional
// stop body, with the protocol's fixed log lines.
//
// - start(): a second start of a started service gives "operation in progress" without running the
//   body; a failed body is logged at panic level, the stop body runs, the error is returned.
//   Exceptions of the body become errors (out of memory: 12; anything else: 4).
// - stop(): runs the stop body only when started; exceptions are logged and swallowed.
// - A derived class whose stop body must run at destruction calls stop() in its own destructor.
// start() and stop() may be called from any thread; they serialise on the service's mutex.
#pragma once

#include <mutex>
#include <string>

#include <boost/system/error_code.hpp>

namespace mvl::persistence {

class named_service {
public:
    explicit named_service(std::string name) : name_(std::move(name)) {}
    virtual ~named_service() = default;
    named_service(const named_service&) = delete;
    named_service& operator=(const named_service&) = delete;

    boost::system::error_code start();
    void stop();

    const std::string& name() const noexcept { return name_; }
    bool started() const;

protected:
    virtual boost::system::error_code start_body() = 0;
    virtual bool has_stop_body() const noexcept { return true; }
    virtual void stop_body() {}

private:
    mutable std::mutex mutex_;
    std::string name_;
    bool started_ = false;
};

}  // namespace mvl::persistence
