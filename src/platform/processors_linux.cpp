// The affinity mask and the CPU quotas of control groups are Linux's.
#include "platform/processors.h"

#include <sched.h>

#include <algorithm>
#include <string>
#include <thread>

#include "platform/memory_limit.h"

namespace {

int affinity_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // More processors than a cpu_set_t counts: the machine's count serves.
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return static_cast<int>(std::thread::hardware_concurrency());
    return CPU_COUNT(&set);
}

// The quota of the group in `folder`, of cgroup `version`.
std::optional<int> group_quota(const std::string& folder, CgroupVersion version) {
    if (version == CgroupVersion::V2) {
        const std::optional<std::string> cpu_max = read_kernel_file(folder + "/cpu.max");
        return cpu_max ? processors_of_cpu_max(*cpu_max) : std::nullopt;
    }
    const std::optional<std::string> quota = read_kernel_file(folder + "/cpu.cfs_quota_us");
    const std::optional<std::string> period = read_kernel_file(folder + "/cpu.cfs_period_us");
    return quota && period ? processors_of_cfs_quota(*quota, *period) : std::nullopt;
}

// The smallest CPU quota of the process's group and its ancestors up to the
// top of the mounted hierarchy; none where no group sets one.
std::optional<int> quota_processors() {
    const std::optional<std::string> cgroup = read_kernel_file("/proc/self/cgroup");
    const std::optional<std::string> mountinfo = read_kernel_file("/proc/self/mountinfo");
    if (!cgroup || !mountinfo) return std::nullopt;
    for (const CgroupVersion version : {CgroupVersion::V1, CgroupVersion::V2}) {
        const std::optional<std::string_view> path = find_cgroup_path(*cgroup, version, "cpu");
        const std::optional<CgroupFolder> group =
            path ? find_group_folder(*mountinfo, version, *path, "cpu") : std::nullopt;
        if (!group) continue;
        std::optional<int> smallest;
        for (std::optional<std::string_view> folder = group->folder; folder;
             folder = parent_folder(*folder, group->mount_point)) {
            const std::optional<int> quota = group_quota(std::string(*folder), version);
            if (quota && (!smallest || *quota < *smallest)) smallest = quota;
        }
        return smallest;
    }
    return std::nullopt;
}

}  // namespace

int usable_processors() {
    int processors = affinity_processors();
    if (const std::optional<int> quota = quota_processors())
        processors = std::min(processors, *quota);
    return std::clamp(processors, 1, MOST_THREADS_BY_DEFAULT);
}
