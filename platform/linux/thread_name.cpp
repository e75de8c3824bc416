#include "platform/thread_name.h"

#include <pthread.h>

namespace platform {

void setCurrentThreadName(const std::string& name) {
    // The kernel keeps 15 bytes and refuses longer names outright.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace platform
