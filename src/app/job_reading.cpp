/*
 * Registers running background jobs and decides which late results still apply. A job is entered
 * with start, given its JobReading with read and taken back with finish. changed_identities then
 * compares that reading with a fresh one, only over the identities that identities_read lists for
 * the kind. publishes_to and same_account judge the account, helped by host_subdomain. Tickets
 * only grow, and newest_ keeps each kind's last ticket after its job leaves.
 */
#include "app/job_reading.hpp"

#include <algorithm>
#include <utility>

#include "cloudflare/domain_rules.hpp"
#include "util/text.hpp"

namespace tovani::app {

namespace {

constexpr Identities kNothing = 0;

// JobKind values run from 0 to kJobKinds - 1, so a kind indexes newest_ directly.
constexpr std::size_t index_of(JobKind kind) { return static_cast<std::size_t>(kind); }

// The account subdomain of a default host "<script>.<subdomain>.workers.dev";
// none for any other host and for the placeholder's.
std::optional<std::string_view> host_subdomain(std::string_view host) {
  // For host "a.b" plus this suffix, "b" after the last dot is the subdomain; a bare "b" has no
  // dot and yields none.
  const std::string suffix = "." + std::string(cloudflare::kWorkersDefaultDomain);
  if (!host.ends_with(suffix)) return std::nullopt;
  host.remove_suffix(suffix.size());
  const std::size_t dot = host.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view subdomain = host.substr(dot + 1);
  // The placeholder subdomain names no real account, so it counts as none.
  if (subdomain.empty() || subdomain == cloudflare::kPlaceholderSubdomain) return std::nullopt;
  return subdomain;
}

}  // namespace

std::optional<HostingJob> hosting_job_of(JobKind kind) {
  switch (kind) {
    case JobKind::Publish:
    case JobKind::Withdraw:
    case JobKind::DeleteRedeploy:
    case JobKind::SiteRedeploy:
      return HostingJob::Deploy;
    case JobKind::CustomDomain:
    case JobKind::DefaultDomain:
      return HostingJob::DomainChange;
    case JobKind::FolderScan:
    case JobKind::PreviewGeneration:
    case JobKind::CacheMeasure:
    case JobKind::PreviewDeletion:
    case JobKind::WorkspaceWrite:
    case JobKind::TokenCheck:
    case JobKind::UpdateCheck:
      // Every other kind is no hosting job, so running(HostingJob) never counts it.
      break;
  }
  return std::nullopt;
}

Identities identities_read(JobKind kind) {
  switch (kind) {
    case JobKind::FolderScan:
      return static_cast<Identities>(Identity::PhotoList);
    case JobKind::PreviewGeneration:
    case JobKind::CacheMeasure:
      return static_cast<Identities>(Identity::PreviewFiles);
    case JobKind::Publish:
    case JobKind::Withdraw:
    case JobKind::DeleteRedeploy:
    case JobKind::SiteRedeploy:
    case JobKind::CustomDomain:
    case JobKind::DefaultDomain:
      return static_cast<Identities>(Identity::Account);
    case JobKind::TokenCheck:
      return static_cast<Identities>(Identity::TokenField);
    case JobKind::PreviewDeletion:
    case JobKind::WorkspaceWrite:
    case JobKind::UpdateCheck:
      break;
  }
  return kNothing;
}

bool publishes_to(bool has_token, std::string_view workspace_account, std::string_view reached) {
  // An empty workspace account accepts any reached account, and without a token nothing matches.
  // Example: token held, workspace "x", reached "y" gives false.
  return has_token && (workspace_account.empty() || workspace_account == reached);
}

bool same_account(std::string_view workspace_account, std::string_view workspace_host, std::string_view account,
                  std::optional<std::string_view> subdomain) {
  const std::string_view named = text::trim(workspace_account);
  // A named account decides alone, after trimming, and the host is then ignored.
  if (!named.empty()) return named == account;
  const std::optional<std::string_view> kept = host_subdomain(text::trim(workspace_host));
  // Either side without a subdomain accepts any account; only two known, differing subdomains
  // reject.
  return !kept || !subdomain || *kept == *subdomain;
}

Identities changed_identities(JobKind kind, const JobReading& started, const JobReading& now) {
  const Identities reads = identities_read(kind);
  Identities changed = kNothing;
  auto mark = [&](Identity identity, bool holds) {
    // Only identities the kind reads can be marked, so a changed token field never holds back a
    // folder scan.
    if (contains(reads, identity) && !holds) changed |= static_cast<Identities>(identity);
  };
  // The workspace account now is checked against the account in the start reading, which for a
  // landed deploy is the one it reached.
  mark(Identity::Account, publishes_to(now.has_token, now.account, started.account));
  mark(Identity::TokenField, started.token_field == now.token_field && started.token_reentry == now.token_reentry);
  mark(Identity::PhotoList, started.newest_scan == now.newest_scan);
  // Both checks are needed: a deletion begun and ended since changes only the ticket, and one
  // running at start and ended since changes only the flag.
  mark(Identity::PreviewFiles,
       started.newest_deletion == now.newest_deletion && started.deletion_running == now.deletion_running);
  return changed;
}

// ------------------------------------------------------------- registry

JobTicket RunningJobs::start(JobKind kind, std::string gallery_id) {
  // Pre-increment makes the first ticket 1, keeping 0 free for none. newest_ is set before read is
  // called, so a scan's own reading names it the newest.
  const JobTicket ticket = ++next_ticket_;
  newest_[index_of(kind)] = ticket;
  jobs_.push_back(Job{ticket, kind, std::move(gallery_id), {}});
  return ticket;
}

void RunningJobs::read(JobTicket ticket, JobReading reading) {
  if (auto job = std::ranges::find(jobs_, ticket, &Job::ticket); job != jobs_.end()) job->reading = std::move(reading);
}

std::optional<RunningJobs::Job> RunningJobs::finish(JobTicket ticket) {
  auto job = std::ranges::find(jobs_, ticket, &Job::ticket);
  if (job == jobs_.end()) return std::nullopt;
  // Moved out before erase, which invalidates the iterator.
  Job ended = std::move(*job);
  jobs_.erase(job);
  return ended;
}

bool RunningJobs::running(JobKind kind) const { return std::ranges::find(jobs_, kind, &Job::kind) != jobs_.end(); }

bool RunningJobs::running(JobKind kind, std::string_view gallery_id) const {
  return std::ranges::any_of(jobs_, [&](const Job& job) { return job.kind == kind && job.gallery_id == gallery_id; });
}

bool RunningJobs::running(HostingJob hosting) const {
  return std::ranges::any_of(jobs_, [&](const Job& job) { return hosting_job_of(job.kind) == hosting; });
}

bool RunningJobs::still_running(JobTicket ticket) const {
  return std::ranges::find(jobs_, ticket, &Job::ticket) != jobs_.end();
}

std::size_t RunningJobs::count(JobKind kind) const {
  return static_cast<std::size_t>(std::ranges::count(jobs_, kind, &Job::kind));
}

std::size_t RunningJobs::on_pool(JobKind kind) const {
  return static_cast<std::size_t>(
      std::ranges::count_if(jobs_, [&](const Job& job) { return job.kind == kind && !job.waiting; }));
}

std::optional<JobTicket> RunningJobs::waiting(JobKind kind) const {
  std::optional<JobTicket> found;
  for (const Job& job : jobs_) {
    // Keeps the last match: jobs_ grows by push_back and erase keeps order, so that match is the
    // newest waiting job.
    if (job.kind == kind && job.waiting) found = job.ticket;
  }
  return found;
}

void RunningJobs::set_waiting(JobTicket ticket, bool waiting) {
  if (auto job = std::ranges::find(jobs_, ticket, &Job::ticket); job != jobs_.end()) job->waiting = waiting;
}

std::vector<JobTicket> RunningJobs::tickets(JobKind kind) const {
  std::vector<JobTicket> found;
  for (const Job& job : jobs_) {
    if (job.kind == kind) found.push_back(job.ticket);
  }
  return found;
}

JobTicket RunningJobs::newest(JobKind kind) const { return newest_[index_of(kind)]; }

}  // namespace tovani::app
