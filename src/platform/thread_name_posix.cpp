#include <pthread.h>

#include <cstring>
#include <string>

#include "platform/thread_name.h"

namespace orvo::platform {

void set_current_thread_name(const char* name) noexcept {
    // Linux keeps at most 15 bytes of a thread name.
    char buffer[16] = {};
    std::strncpy(buffer, name, sizeof buffer - 1);
    pthread_setname_np(pthread_self(), buffer);
}

}  // namespace orvo::platform
