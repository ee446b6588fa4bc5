/*
 * Keeps processors busy with pinned spinning child processes while a BusyCores object lives. The
 * constructor picks processors from the affinity mask, forks one helper per processor, then waits
 * briefly. The destructor kills and reaps every helper it forked.
 */
#include "tools/BusyCores.h"

#include <chrono>
#include <csignal>
#include <sched.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace whisper::tools {

namespace {

[[noreturn]] void spinOn(int processor) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(processor, &set);
    sched_setaffinity(0, sizeof set, &set);
    // volatile keeps the compiler from removing the endless loop.
    volatile unsigned long counter = 0;
    for (;;) {
        counter = counter + 1;
    }
}

} // namespace

BusyCores::BusyCores(int count) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (count <= 0 || sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        return;
    }
    // Counting down from the highest processor number picks the last allowed processors first.
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && int(processors_.size()) < count; --cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            processors_.push_back(cpu);
        }
    }
    for (const int processor : processors_) {
        const pid_t child = fork();
        if (child == 0) {
            spinOn(processor);
        }
        // A failed fork records no child, so that processor stays idle.
        if (child > 0) {
            children_.push_back(child);
        }
    }
    // Let the helpers reach their processors before the engine starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

BusyCores::~BusyCores() {
    for (const pid_t child : children_) {
        kill(child, SIGKILL);
    }
    for (const pid_t child : children_) {
        waitpid(child, nullptr, 0);
    }
}

} // namespace whisper::tools
