#pragma once

#include "hub/hub.h"
#include "hub/markdown_mirror.h"
#include "mirror/file_syncer.h"
#include "mirror/sync_scheduler.h"

#include <memory>
#include <string>

namespace nuvrel::app {

/// The hub's markdown mirror: one syncer for the process and the schedule
/// that runs it for every connected organization, reaching each through the
/// hub in process.
class HubMirror final : public hub::MarkdownMirror {
 public:
  /// `syncer` is initialised and scanned already. Runs nothing until an
  /// organization registers.
  HubMirror(hub::Hub& hub, std::unique_ptr<mirror::FileSyncer> syncer, mirror::ScheduleSettings settings);

  const std::string& dir() const override { return m_syncer->dir(); }
  void organization_registered(const std::string& key) override { m_scheduler.organization_registered(key); }
  std::optional<std::uint64_t> request_sync(std::function<void(base::Status)> reply) override {
    return m_scheduler.request_sync(std::move(reply));
  }
  void withdraw(std::uint64_t ticket) override { m_scheduler.withdraw(ticket); }

  /// Starts no new run; the one in progress ends on its own (sooner once
  /// the hub has stopped and its calls fail).
  void request_stop() { m_scheduler.request_stop(); }

 private:
  std::unique_ptr<mirror::FileSyncer> m_syncer;
  mirror::SyncScheduler m_scheduler;
};

}  // namespace nuvrel::app
