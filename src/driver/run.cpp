#include "driver/run.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "input/input_reader.h"
#include "join/join_planning.h"
#include "messages/messages.h"
#include "output/output_writer.h"
#include "platform/console.h"
#include "platform/fd.h"
#include "platform/file_facts.h"
#include "platform/processors.h"

namespace {

// The bytes of rows that the chain's key indexes group: those of the right
// operand of every equi-join.
std::size_t index_work(const JoinPlan& plan) {
    std::size_t work = 0;
    for (int p = 1; p < plan.count; ++p)
        if (!plan.joins[p].product) work += plan.operands[p]->rows.bytes();
    return work;
}

// The bytes of rows that counting the chain's result looks at: every
// operand's, each row once.
std::size_t count_work(const JoinPlan& plan) {
    std::size_t work = 0;
    for (int p = 0; p < plan.count; ++p)
        work += plan.operands[p]->rows.bytes();
    return work;
}

// Whether `output_name` names the file `input`, which a run in place
// writes over. Asked of every run that writes a text output, before it
// reads: a look at the name, never an open, which would wait at a pipe.
bool names_the_input(const char* output_name, const FileIdentity& input) {
    return same_file(version_of_named(output_name).identity, input);
}

// The first rows in file order of those that `notes` say would not read
// back, as a problem of an output over its input `output_name`.
std::optional<Problem> first_loss(const ReadNotes& notes, const Store& store,
                                  const char* output_name) {
    std::optional<Problem> first;
    for (std::size_t index = 0; index < notes.size(); ++index) {
        const TableNotes& table = notes[index];
        if (!table.lost_rows.first_line) continue;
        if (first && *first->line <= *table.lost_rows.first_line) continue;
        first.emplace(Problem::Kind::output_would_lose_read_rows, table.lost_rows.first_line);
        first->text = output_name;
        first->name = store.table(static_cast<int>(index)).name;
        first->value = std::to_string(table.lost_rows.count);
        first->loss = table.first_loss;
    }
    return first;
}

}  // namespace

std::optional<int> threads_asked(const char* text) {
    if (text == nullptr) return std::nullopt;
    const char* end = text + std::strlen(text);
    int threads = 0;
    const auto [stop, error] = std::from_chars(text, end, threads);
    if (error != std::errc() || stop != end || threads < 1 || threads > MOST_THREADS)
        return std::nullopt;
    return threads;
}

RunThreads::RunThreads(std::optional<int> given)
    : asked_(given ? given : threads_asked(std::getenv(std::string(THREADS_VARIABLE).c_str()))) {}

int RunThreads::count() {
    if (asked_) return *asked_;
    if (!processors_) processors_ = usable_processors();
    return *processors_;
}

int RunThreads::for_work(std::size_t work) {
    if (asked_) return *asked_;
    if (work < SMALL_WORK) return 1;
    const std::size_t worth = work / WORK_PER_THREAD;
    const int processors = count();
    return worth < static_cast<std::size_t>(processors) ? static_cast<int>(worth) : processors;
}

ChunkRunner& RunThreads::runner(int threads) {
    if (threads <= 1) return alone_;
    if (!pool_) pool_.emplace(threads, 2 * threads);
    return *pool_;
}

std::optional<Problem> Run::load_input(std::size_t i, const Problem& not_read) {
    const char* name = input_names_[i];
    InputFile& input = *inputs_.emplace_back(std::make_unique<InputFile>());
    if (!input.open(name)) {
        Problem problem = file_problem_of(Problem::Kind::input_not_opened, name, input.problem());
        problem.file = name;
        return problem;
    }
    input.load();
    // A cut that another process makes to the mapped input, while it is read
    // or while the rows kept as lines are read again, up to the output's last
    // line, ends the run as a read that the system refused; the line is
    // written as it is, from a signal handler.
    input.guard_mapping(console_text(problem_lines(not_read, name).front()));
    return std::nullopt;
}

std::optional<Problem> Run::load() {
    return load_input(0, Problem(Problem::Kind::input_not_read));
}

std::optional<Problem> Run::read(ReadNotes* notes) {
    if (inputs_.empty())
        if (std::optional<Problem> problem = load()) return problem;
    return read_loaded(notes);
}

std::optional<Problem> Run::read_to_write(const char* output_name) {
    if (std::optional<Problem> problem = load_input(0, Problem(Problem::Kind::input_not_read)))
        return problem;
    // Only a run in place looks at each row's values a second time.
    if (!names_the_input(output_name, inputs_.front()->identity())) return read_loaded(nullptr);
    in_place_notes_.emplace();
    return read_loaded(&*in_place_notes_);
}

std::optional<Problem> Run::read_loaded(ReadNotes* notes) {
    InputFile& input = *inputs_.front();
    // The reader reads a small input on this thread alone, however many
    // there are.
    const int threads = may_read_on_threads(input.text().size()) ? threads_.count() : 1;
    std::optional<Problem> problem = read_tables(input, store_, threads_.runner(threads), notes);
    // A file changed while it was read may be read as nonsense (a zero byte
    // where a cut left a hole): the change is what to tell.
    if (std::optional<Problem> changed = input_change()) problem = std::move(changed);
    // The output may be the input file, which nothing may hold open then.
    input.close_file();
    return problem;
}

std::optional<Problem> Run::plan() {
    if (std::optional<Problem> problem = plan_joins(store_, plan_)) return problem;
    if (plan_.joins_anything())
        chain_.emplace(plan_, threads_.runner(threads_.for_work(index_work(plan_))));
    return std::nullopt;
}

Run::OutputWork::OutputWork(Run& run, OutputForm form)
    : store(run.store_),
      plan(run.chain_ ? &run.plan_ : nullptr),
      chunks(cut_output(store, plan, CHUNK_BYTES, form)),
      threads_worth(static_cast<int>(std::min<std::size_t>(
          run.threads_.for_work(output_work(store, plan)), chunks.size() > 0 ? chunks.size() : 1))),
      runner(run.threads_.runner(threads_worth)),
      // The buffers in flight are those of the threads the output is worth,
      // on however many the pool has.
      buffers(std::min(threads_worth, runner.threads())) {
    if (run.chain_) walks.emplace(*run.chain_, runner.threads());
}

std::optional<Problem> Run::loss_in_place(const char* output_name) const {
    if (!in_place_notes_) return std::nullopt;
    if (std::optional<Problem> loss = first_loss(*in_place_notes_, store_, output_name))
        return loss;
    // The lines after a Ctrl-Z that ended the input were never read: the
    // input's place is no output's to take then.
    if (!store_.unread_tail()) return std::nullopt;
    Problem problem(Problem::Kind::output_would_lose_unread_input);
    problem.text = output_name;
    return problem;
}

std::optional<Problem> Run::write(const char* output_name) {
    if (std::optional<Problem> loss = loss_in_place(output_name)) return loss;
    OutputWork work(*this, OutputForm::text);
    OutputFile output;
    if (std::optional<Problem> problem = open_output(output, output_name)) return problem;
    // Only a complete output may take the output's place.
    return commit_output(output, output_name, work.write_to(output));
}

std::optional<Problem> Run::write_text(const char* output_name,
                                       const std::function<bool(const TextSink&)>& make) {
    OutputFile output;
    if (std::optional<Problem> problem = open_output(output, output_name)) return problem;
    const TextSink sink = [&](std::string_view piece) {
        return output.write(piece.data(), piece.size());
    };
    return commit_output(output, output_name, make(sink));
}

std::vector<FileIdentity> Run::input_identities() const {
    std::vector<FileIdentity> identities;
    for (const std::unique_ptr<InputFile>& input : inputs_)
        identities.push_back(input->identity());
    return identities;
}

std::optional<Problem> Run::open_output(OutputFile& output, const char* name) const {
    if (output.open(name, input_identities())) return std::nullopt;
    return file_problem_of(Problem::Kind::output_not_opened, name, output.problem());
}

std::optional<Problem> Run::commit_output(OutputFile& output, const char* name,
                                          bool complete) const {
    // What was read from a mapped input as it was written may hold a change
    // to it since it was opened: the output then may not take the output's
    // place. Once the last byte is written, no later change can reach it.
    std::optional<Problem> changed = complete ? input_change() : std::nullopt;
    if (complete && !changed)
        output.close();
    else
        output.abandon();
    if (changed) return changed;
    if (complete && !output.failed()) return std::nullopt;
    Problem problem = file_problem_of(Problem::Kind::output_not_written, name, output.problem());
    if (output.kept_copy() != nullptr) problem.kept_in = output.kept_copy();
    return problem;
}

std::optional<Problem> Run::input_change() const {
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        const FileError change = inputs_[i]->change();
        if (change == FileError::none) continue;
        Problem problem = file_problem_of(Problem::Kind::input_changed, input_names_[i], {change});
        problem.file = input_names_[i];
        return problem;
    }
    return std::nullopt;
}

void report_problem(const Problem& problem, std::string_view input_name) {
    for (const std::string& line : problem_lines(problem, input_name))
        console_line(line);
}

void Run::report(const Problem& problem) const {
    report_problem(problem, input_names_.front());
}

int Run::outcome(const std::optional<Problem>& problem) const {
    if (!problem) return EXIT_OK;
    report(*problem);
    return EXIT_FAILED;
}

RowCount Run::count_result_rows() {
    return ::count_result_rows(*chain_, threads_.runner(threads_.for_work(count_work(plan_))));
}

int join_files(const char* input_name, const char* output_name) {
    Run run(input_name);
    std::optional<Problem> problem = run.read_to_write(output_name);
    if (!problem) problem = run.plan();
    if (!problem) problem = run.write(output_name);
    return run.outcome(problem);
}
