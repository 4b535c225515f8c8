#include "util/lowest_priority.hpp"

#include <sys/resource.h>
#include <unistd.h>

namespace tovani {

void lower_this_thread_to_lowest_priority() {
  // The lowest nice value rather than the idle scheduling class: a thread
  // that only runs when a core is idle can be kept off every core for as
  // long as the machine is busy, and whatever kernel lock it holds
  // meanwhile (the folder it reads, say) stalls whoever waits for that lock
  // just as long. At nice 19 it still gets its small share.
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
}

}  // namespace tovani
