#pragma once
// Late results, by one rule. Every background job of the studio is entered
// in RunningJobs when it starts, together with the identities of what it
// read then (a JobReading: the account, the token field, the photo list, the
// preview files). When it ends, its completion compares them with the same
// identities now (StudioApp::end_job) and applies only what the identities
// that still hold allow; which identities each kind of job reads is declared
// once, in identities_read. A completion that arrives after the user
// disconnected, started a newer scan or cleared the cache thereby drops what
// no longer fits, and never needs a number or flag of its own.
//
// The same registry answers "does a job of this kind run?", which the views
// show as busy buttons and the actions ask before starting a job that runs
// one at a time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovani::app {

enum class JobKind : std::uint8_t {
  FolderScan = 0,
  PreviewGeneration = 1,
  CacheMeasure = 2,
  // Clearing the cache, or evicting under a lower cap.
  PreviewDeletion = 3,
  WorkspaceWrite = 4,
  // The four deploys (HostingJob::Deploy).
  Publish = 5,
  Withdraw = 6,
  DeleteRedeploy = 7,
  SiteRedeploy = 8,
  // The two domain changes (HostingJob::DomainChange).
  CustomDomain = 9,
  DefaultDomain = 10,
  TokenCheck = 11,
  UpdateCheck = 12,
};
inline constexpr std::size_t kJobKinds = 13;

// Hosting jobs that decide where the site is served; each runs one at a
// time, and the two exclude each other (StudioApp::hosting_exclusion).
enum class HostingJob : std::uint8_t { Deploy = 0, DomainChange = 1 };
std::optional<HostingJob> hosting_job_of(JobKind kind);

// Names one started job; never reused (0 names none).
using JobTicket = std::uint64_t;

// The identities a completion may depend on, as bits of a set.
enum class Identity : std::uint8_t {
  // The account the studio publishes to: a token is held, and the workspace
  // names the account the job reached, or none yet (publishes_to). A new
  // token of the same account keeps it; a disconnect or another account
  // does not.
  Account = 1U << 0U,
  // The text of the token field and the entry mode (a new token being
  // entered or not): the token the user wants checked.
  TokenField = 1U << 1U,
  // The photo list that is to be shown: the newest folder scan started.
  // Every change of the folder list, and every rescan, starts a scan.
  PhotoList = 1U << 2U,
  // The preview files: no deletion of them began or ended since.
  PreviewFiles = 1U << 3U,
};
using Identities = std::uint8_t;
inline constexpr Identities kEveryIdentity = 0x0F;
constexpr Identities operator|(Identity a, Identity b) {
  return static_cast<Identities>(static_cast<Identities>(a) | static_cast<Identities>(b));
}
constexpr bool contains(Identities set, Identity one) { return (set & static_cast<Identities>(one)) != 0; }

// The identities as they were when a job started (or are now).
struct JobReading {
  // Account.
  bool has_token = false;
  // The workspace's account; for a deploy that went up, the account the
  // platform reports it reached (known only then).
  std::string account;
  // TokenField: the field's trimmed text.
  std::string token_field;
  bool token_reentry = false;
  // PhotoList.
  JobTicket newest_scan = 0;
  // PreviewFiles: the newest deletion started, and whether one runs.
  JobTicket newest_deletion = 0;
  bool deletion_running = false;
};

// What each kind of job reads: its completion applies what depends on these
// only while they still hold.
//   FolderScan         PhotoList: an older scan of a changed folder list
//                      would bring back the photos of a folder removed.
//   PreviewGeneration  PreviewFiles: a file made before a deletion may be
//   CacheMeasure       gone, and a total from before it is wrong.
//   deploys            Account: a site that went up elsewhere says nothing
//                      of the hosting the studio publishes to now. Besides,
//                      a deploy carried the published content of each
//                      gallery as it was (DeployOrigin), judged gallery by
//                      gallery with same_published_content
//                      (record_landed_deploy).
//   domain changes     Account.
//   TokenCheck         TokenField: a token the user no longer wants is
//                      neither stored nor connected.
//   PreviewDeletion, WorkspaceWrite, UpdateCheck: nothing; they always apply.
//                      A message that reports a job's failure names its
//                      kind (StatusToast::failure_of): the next job of that
//                      kind that succeeds takes it away while it is shown.
Identities identities_read(JobKind kind);

// Whether a job that reached `reached` reached the account the studio
// publishes to now: it holds a token, and the workspace names that account
// (or none yet: a stored token not checked since start).
bool publishes_to(bool has_token, std::string_view workspace_account, std::string_view reached);

// Whether the account a token check found (`account`, and its Workers
// subdomain when it has one) is the one the workspace publishes to: the
// account it names, or, when it names none (a disconnect empties it), the
// account of the default host it kept, "<script>.<subdomain>.workers.dev".
// A workspace that tells neither (nothing reached yet, a placeholder host)
// takes any account. Galleries online on one account are not online on
// another.
bool same_account(std::string_view workspace_account, std::string_view workspace_host, std::string_view account,
                  std::optional<std::string_view> subdomain);

// Of the identities `kind` reads, those that changed between `started` and
// `now`. Empty: the completion applies whole.
Identities changed_identities(JobKind kind, const JobReading& started, const JobReading& now);

// The jobs that run now, each with what it read.
class RunningJobs {
 public:
  struct Job {
    JobTicket ticket = 0;
    JobKind kind = JobKind::FolderScan;
    // The gallery it acts on (a publish, a withdraw); empty otherwise.
    std::string gallery_id;
    JobReading reading;
    // Entered but not handed to the pool yet: it waits for a worker of
    // those its kind may take (folder scans leave one to every other job).
    bool waiting = false;
  };

  // Enters a job; its reading follows (read), taken once it counts as
  // started, so that a scan reads itself as the newest.
  JobTicket start(JobKind kind, std::string gallery_id = {});
  void read(JobTicket ticket, JobReading reading);
  // The job has ended: it leaves the registry. None when it is not in it
  // (its end came already).
  std::optional<Job> finish(JobTicket ticket);

  bool running(JobKind kind) const;
  bool running(JobKind kind, std::string_view gallery_id) const;
  bool running(HostingJob job) const;
  bool still_running(JobTicket ticket) const;
  std::size_t count(JobKind kind) const;
  // Of those, the ones handed to the pool (not waiting).
  std::size_t on_pool(JobKind kind) const;
  // The job of `kind` that waits for a worker, if one does (the newest).
  std::optional<JobTicket> waiting(JobKind kind) const;
  // The job waits for a worker / is handed to the pool now.
  void set_waiting(JobTicket ticket, bool waiting);
  // The running jobs of `kind`, oldest first.
  std::vector<JobTicket> tickets(JobKind kind) const;
  // The newest job of `kind` started, running or not; 0 before the first.
  JobTicket newest(JobKind kind) const;

 private:
  std::vector<Job> jobs_;  // a handful: hosting jobs, a scan, one preview per worker
  std::array<JobTicket, kJobKinds> newest_{};
  JobTicket next_ticket_ = 0;
};

}  // namespace tovani::app
