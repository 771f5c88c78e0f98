// --listing --in-place: each file mended where it reads wrong, on a few threads, and the counts at the end.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "cli/check.h"
#include "cli/modes.h"
#include "cli/summary.h"
#include "cli/words.h"

namespace pemfields::cli {

namespace {

// Which file each input at work opened, by its place in the run, so that a
// file reached by two names (given twice, in a folder given and by its own
// name, through a bind mount) is mended by one input at a time, in input
// order, and the later one sees what the earlier made of it, as on one
// thread. An input that opened a file an earlier input still at work also
// opened lets it go, waits until every earlier input is done, and opens its
// name once more: what it holds may be the old file, swapped out since.
class SameFiles {
 public:
  // Takes the slot of the input at `place`, before it is opened, once an
  // input far enough back is done to free one.
  void Begin(size_t place);
  // Tells which file the input at `place` opened (none: nothing was opened),
  // once every earlier input has told theirs. True when an earlier input at
  // work when this one was opened holds the same file: the input is then to
  // let it go, call AwaitEarlier, open its name again and tell once more.
  bool Opened(size_t place, std::optional<files::FileId> id);
  // Waits until every input before `place` is done.
  void AwaitEarlier(size_t place);
  // The input at `place` is done, whatever became of it.
  void Done(size_t place);

 private:
  struct Slot {
    size_t place = kNone;
    size_t seen_from = 0;  // every input before it was done when it was opened
    std::optional<files::FileId> id;
    bool told = false;
    bool done = false;
  };
  static constexpr size_t kNone = ~size_t{0};
  // More than the inputs a run has at work at once (cli/workers.h): an
  // input waits for a slot only in a run that went far ahead of its oldest.
  static constexpr size_t kSlots = 4 * kInputsAhead;

  Slot& At(size_t place) { return slots_[place % kSlots]; }
  bool Told(size_t place) { return At(place).place == place && At(place).told; }
  bool IsDone(size_t place) { return At(place).place == place && At(place).done; }
  // Waits under `lock` until `ready`, counted among the waiting meanwhile.
  template <typename Ready>
  void Wait(std::unique_lock<std::mutex>& lock, Ready ready);
  // Moves the marks below on past what is told and done, and wakes the waiting.
  void Advance();

  std::mutex mutex_;
  std::condition_variable changed_;
  size_t waiting_ = 0;  // most inputs never wait: no wake-up is sent for them
  Slot slots_[kSlots];
  size_t told_below_ = 0;  // every input before it has told its file
  size_t done_below_ = 0;  // every input before it is done
  size_t kept_from_ = 0;   // the oldest input an input at work may compare with
};

template <typename Ready>
void SameFiles::Wait(std::unique_lock<std::mutex>& lock, Ready ready) {
  if (ready()) return;
  ++waiting_;
  changed_.wait(lock, ready);
  --waiting_;
}

void SameFiles::Begin(size_t place) {
  std::unique_lock<std::mutex> lock(mutex_);
  Wait(lock, [&] { return place < kept_from_ + kSlots; });
  At(place) = Slot{place, done_below_, std::nullopt, false, false};
}

bool SameFiles::Opened(size_t place, std::optional<files::FileId> id) {
  std::unique_lock<std::mutex> lock(mutex_);
  Slot& slot = At(place);
  slot.id = id;
  Wait(lock, [&] { return told_below_ >= place; });
  for (size_t earlier = slot.seen_from; id && earlier < place; ++earlier) {
    if (At(earlier).id == id) return true;
  }
  slot.told = true;
  Advance();
  return false;
}

void SameFiles::AwaitEarlier(size_t place) {
  std::unique_lock<std::mutex> lock(mutex_);
  Wait(lock, [&] { return done_below_ >= place; });
  At(place).seen_from = place;
}

void SameFiles::Done(size_t place) {
  const std::lock_guard<std::mutex> lock(mutex_);
  At(place).told = true;
  At(place).done = true;
  Advance();
}

void SameFiles::Advance() {
  while (Told(told_below_)) ++told_below_;
  while (IsDone(done_below_)) ++done_below_;
  kept_from_ = done_below_;
  for (const Slot& slot : slots_) {
    if (slot.place != kNone && slot.place >= done_below_ && !slot.done)
      kept_from_ = std::min(kept_from_, slot.seen_from);
  }
  if (waiting_ > 0) changed_.notify_all();
}

std::optional<files::FileId> IdOf(const files::Opened& opened) {
  if (!opened.ok()) return std::nullopt;
  return opened.file->Id();
}

}  // namespace

size_t MendFiles(Context& context) {
  const auto printer = MakePrinter(Form::kText, Job::kMend, context.out, context.io.err, {});
  MendSummary summary;
  SameFiles same_files;
  const size_t found = EachInputOnWorkers(context, [&](Input& input, size_t place, std::ostream&) -> Show {
    same_files.Begin(place);
    struct Finish {
      SameFiles& same_files;
      size_t place;
      ~Finish() { same_files.Done(place); }
    } finish{same_files, place};
    // A link to a folder met in the walk is skipped with a note, as reading skips a folder it does not enter.
    if (input.refused == files::Refusal::kLinkNotFollowed) {
      return [&context, name = input.name, refused = input.refused] {
        Complain(context.io.err, Words(Say::kSkipped, {name, Words(refused)}));
      };
    }
    FileMend mend;
    try {
      if (input.refused == files::Refusal::kNone) {
        files::Opened opened = files::Open(input, files::Links::kRefuse);
        if (same_files.Opened(place, IdOf(opened))) {
          opened = {};
          same_files.AwaitEarlier(place);
          opened = files::Open(input, files::Links::kRefuse);
          same_files.Opened(place, IdOf(opened));
        }
        mend = MendFile(input, std::move(opened));
      } else {
        mend.state = FileMend::State::kLeft;
        mend.reason = Words(input.refused);
      }
    } catch (const std::bad_alloc&) {
      // Told and counted as a file left as it was.
      mend = {};
      mend.state = FileMend::State::kFailed;
      mend.reason = Words(Say::kNoMemory);
    }
    return [&context, &printer, &summary, name = input.name, mend = std::move(mend)] {
      context.failed = context.failed || mend.state == FileMend::State::kLeft || mend.state == FileMend::State::kFailed;
      printer->Mended(name, mend);
      summary.Count(mend);
    };
  });
  if ((found > 0 || context.unread_folders > 0) && !context.watch.failed()) {
    printer->End();
    summary.Print(context.out, context.unread_folders);
  }
  return found;
}

}  // namespace pemfields::cli
