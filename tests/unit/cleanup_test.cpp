// A process that ends at once (a cleanup signal, a guarded SIGBUS, memory
// running out, on any thread) removes the hidden folder of an output folder
// with what it holds, even while another thread is making, renaming or
// writing the folder's files: the removal waits for a change under way,
// and nothing is made after it looked.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/cleanup.h"
#include "platform/output_file.h"
#include "platform/output_folder.h"
#include "support/test_support.h"

namespace {

std::vector<std::string> entries(const std::string& path) {
    std::vector<std::string> names;
    DIR* folder = opendir(path.c_str());
    if (folder == nullptr) return names;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(folder);
    return names;
}

// What the writing thread does to the hidden folder at the moment the end
// comes, given the folder with one whole file `a.csv` in it and, where
// asked, the output file of `b.csv` open and written.
struct Step {
    const char* name;
    bool b_open_before;
    std::function<void(OutputFolder&, std::optional<OutputFile>&)> run;
};

const Step STEPS[] = {
    {"makes the next file", false,
     [](OutputFolder& folder, std::optional<OutputFile>&) {
         const std::string path = folder.file_path("b.csv");
         const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
         if (fd >= 0) ::close(fd);
     }},
    {"opens the next file's output", false,
     [](OutputFolder& folder, std::optional<OutputFile>& file) {
         file.emplace();
         file->open(folder.file_path("b.csv").c_str(), {});
     }},
    {"renames the next file into place", true,
     [](OutputFolder&, std::optional<OutputFile>& file) { file->close(); }},
};

}  // namespace

// The writer holds a change open around its step, as if the end came while
// the step is under way, and takes its time. The end waits: the writer
// still finds the folder as it was (an end that went on would have removed
// some of it, and the writer's next file would keep the folder from going),
// and once the writer is done, the end removes the folder with the new file.
TEST(Cleanup, AnEndWhileTheWriterChangesTheFolderLeavesNothing) {
    for (const Step& step : STEPS) {
        ScratchDir dir;
        const std::string out = dir.file("out");
        EXPECT_EXIT(
            {
                OutputFolder folder;
                if (!folder.open(out.c_str())) _exit(125);
                const std::string a_path = folder.file_path("a.csv");
                OutputFile a;
                if (!a.open(a_path.c_str(), {})) _exit(125);
                a.write("x\n", 2);
                a.close();
                std::optional<OutputFile> b;
                if (step.b_open_before) {
                    b.emplace();
                    if (!b->open(folder.file_path("b.csv").c_str(), {})) _exit(125);
                    b->write("y\n", 2);
                }
                std::atomic<bool> inside{false};
                std::atomic<bool> found_as_it_was{false};
                std::thread writer([&] {
                    const PendingChange change;
                    inside = true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    found_as_it_was = file_exists(a_path);
                    step.run(folder, b);
                });
                while (!inside)
                    std::this_thread::yield();
                remove_pending_output();
                // Its step done, the writer ends: what it made after an end
                // that did not wait would be left.
                writer.join();
                _exit(found_as_it_was ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << step.name;
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{}) << step.name;
    }
}
