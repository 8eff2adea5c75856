/*
 * Builds the scheduler over the syncer it owns, with a factory that makes a hub link for a given
 * key; the hub must outlive both.
 */
#include "app/hub_mirror.h"

#include "hub/mirror_link.h"

namespace nuvrel::app {

HubMirror::HubMirror(hub::Hub& hub, std::unique_ptr<mirror::FileSyncer> syncer, mirror::ScheduleSettings settings)
    : m_syncer(std::move(syncer)),
      m_scheduler(
          *m_syncer,
          [&hub](const std::string& key) -> std::unique_ptr<mirror::BrowserLink> {
            return std::make_unique<hub::MirrorLink>(hub, key);
          },
          settings) {}

}  // namespace nuvrel::app
