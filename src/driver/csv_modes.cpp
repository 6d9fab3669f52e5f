#include "driver/csv_modes.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "csv/csv_export.h"
#include "csv/csv_import.h"
#include "driver/run.h"
#include "messages/messages.h"
#include "output/output_writer.h"
#include "platform/console.h"
#include "platform/output_folder.h"

namespace {

// The outcome of one file: none, or why it was not written.
std::optional<Problem> written(OutputFile& file, const std::string& path, bool complete) {
    if (complete)
        file.close();
    else
        file.abandon();
    if (complete && !file.failed()) return std::nullopt;
    return file_problem_of(Problem::Kind::output_not_written, path, file.problem());
}

// The files of a CSV folder, as the writer's sink: the blocks come in the
// order given, and each block's file is opened when its first text comes
// and closed when the next block's does, so that one new file is pending at
// a time, as a run's output is.
class FolderFiles final : public OutputSink {
  public:
    // A table's index in the store (RESULT_BLOCK for the result) and the
    // name of its file.
    struct Block {
        int table;
        std::string name;
    };

    FolderFiles(OutputFolder& folder, std::vector<Block> blocks, const FileIdentity& input)
        : folder_(folder), blocks_(std::move(blocks)), input_(input) {}

    bool write(int table, const char* data, std::size_t size) override {
        // The writer gives the blocks in this order; one without text (none
        // is: a header row starts each) still gets its file.
        while (!file_ || blocks_[next_ - 1].table != table)
            if (!close() || !open_next()) return false;
        if (file_->write(data, size)) return true;
        problem_ = written(*file_, path_, false);
        file_.reset();
        return false;
    }
    // Closes the last file, and writes one for each block after it; false
    // when one failed.
    bool finish() {
        if (!close()) return false;
        while (next_ < blocks_.size())
            if (!open_next() || !close()) return false;
        return true;
    }
    // Why the first file that failed was not written (only a file stops the
    // writing).
    Problem problem() const {
        return problem_ ? *problem_ : file_problem_of(Problem::Kind::output_not_written, path_, {});
    }

  private:
    bool open_next() {
        path_ = folder_.file_path(blocks_[next_++].name);
        file_.emplace();
        if (file_->open(path_.c_str(), input_)) return true;
        problem_ = file_problem_of(Problem::Kind::output_not_opened, path_, file_->problem());
        file_.reset();
        return false;
    }
    bool close() {
        if (!file_) return true;
        problem_ = written(*file_, path_, true);
        file_.reset();
        return !problem_;
    }

    OutputFolder& folder_;
    std::vector<Block> blocks_;
    const FileIdentity& input_;
    std::optional<OutputFile> file_;  // of block next_ - 1, while open
    std::size_t next_ = 0;            // the block whose file is opened next
    std::string path_;
    std::optional<Problem> problem_;
};

}  // namespace

int import_csv_files(const char* output_name, int count, char* const* files) {
    MemoryGuard memory;
    const InstalledMemoryGuard installed(memory);
    // InputFile stays where it is made: its mapping is its own.
    std::vector<std::unique_ptr<InputFile>> inputs;
    std::vector<CsvSource> sources;
    for (int f = 0; f < count; ++f) {
        InputFile& input = *inputs.emplace_back(std::make_unique<InputFile>());
        if (!input.open(files[f])) {
            Problem problem(Problem::Kind::input_not_opened);
            problem.file = input.problem();
            report_problem(problem, files[f]);
            return EXIT_FAILED;
        }
        input.load();
        if (input.bad()) {
            report_problem(Problem(Problem::Kind::input_not_read), files[f]);
            return EXIT_FAILED;
        }
        // The output may be one of the files, which nothing may hold open
        // then.
        input.close_file();
        sources.push_back({files[f], input.text()});
    }
    // The files' bytes are the work, each read twice: to check it, then to
    // write it.
    std::size_t bytes = 0;
    for (const CsvSource& source : sources)
        bytes += source.bytes.size();
    RunThreads threads;
    const CsvWork work{threads.runner(threads.for_work(bytes))};
    CsvImport import;
    CsvRefusal refusal;
    if (!plan_csv_import(sources, import, refusal, work)) {
        console_line(csv_refusal_message(refusal));
        return EXIT_FAILED;
    }
    OutputFile output;
    if (!output.open(output_name, inputs.front()->identity())) {
        report_problem(
            file_problem_of(Problem::Kind::output_not_opened, output_name, output.problem()),
            files[0]);
        return EXIT_FAILED;
    }
    const bool complete = write_csv_import(
        import, sources,
        [&](std::string_view piece) { return output.write(piece.data(), piece.size()); }, work);
    // The output was written from the mapped files: one changed since it
    // was opened may have put its new bytes in it, which may then not take
    // the output's place.
    for (int f = 0; complete && f < count; ++f) {
        if (const FileError change = inputs[static_cast<std::size_t>(f)]->change();
            change != FileError::none) {
            output.abandon();
            report_problem(file_problem_of(Problem::Kind::input_changed, files[f], {change}),
                           files[f]);
            return EXIT_FAILED;
        }
    }
    if (std::optional<Problem> problem = written(output, output_name, complete)) {
        if (output.kept_copy() != nullptr) problem->kept_in = output.kept_copy();
        report_problem(*problem, files[0]);
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

std::optional<Problem> Run::write_csv_folder(const char* folder_name) {
    std::vector<std::string_view> names;
    for (int t = 1; t < store_.count(); ++t)
        names.emplace_back(store_.table(t).name);
    const CsvFileNames files = csv_file_names(names, chain_ ? plan_.result.name : "result");
    // Everything the writing needs is had before the folder is made, as a
    // run's before its output is opened.
    OutputWork work(*this, OutputForm::csv);

    OutputFolder folder;
    if (!folder.open(folder_name)) {
        switch (folder.refusal()) {
            case OutputFolder::Refusal::not_empty:
                return file_problem_of(Problem::Kind::output_folder_not_empty, folder_name, {});
            case OutputFolder::Refusal::is_file:
                return file_problem_of(Problem::Kind::output_folder_is_file, folder_name, {});
            default:
                return file_problem_of(Problem::Kind::output_folder_not_made, folder_name,
                                       folder.problem());
        }
    }
    std::vector<FolderFiles::Block> blocks;
    for (int t = 1; t < store_.count(); ++t)
        blocks.push_back({t, files.tables[static_cast<std::size_t>(t - 1)]});
    if (chain_) blocks.push_back({RESULT_BLOCK, files.result});
    FolderFiles sink(folder, std::move(blocks), input_.identity());
    if (!work.write_to(sink) || !sink.finish()) return sink.problem();
    // The files of tables of lines were written from the mapped input: a
    // change to it since it was opened may be in them, and the folder then
    // may not take its name.
    if (std::optional<Problem> changed = input_change()) return changed;
    if (!folder.place())
        return file_problem_of(Problem::Kind::output_folder_not_placed, folder_name,
                               folder.problem());
    return std::nullopt;
}

int export_csv_folder(const char* input_name, const char* folder_name) {
    Run run(input_name);
    std::optional<Problem> problem = run.read();
    if (!problem) problem = run.plan();
    if (!problem) problem = run.write_csv_folder(folder_name);
    if (!problem) return EXIT_OK;
    run.report(*problem);
    return EXIT_FAILED;
}
