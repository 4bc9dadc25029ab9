// Installs a serial library back end for the lifetime of a test object.
#pragma once

#include "PComm.h"

#include <memory>

class BackendScope
{
public:
    explicit BackendScope(std::shared_ptr<pcomm::Backend> backend)
        : previous_(pcomm::SetBackend(std::move(backend)))
    {
    }
    ~BackendScope() { pcomm::SetBackend(previous_); }
    BackendScope(const BackendScope &) = delete;
    BackendScope &operator=(const BackendScope &) = delete;

private:
    std::shared_ptr<pcomm::Backend> previous_;
};
