/*
 * Turns a location text into an open store: the settings or the built-in default supply the text,
 * its prefix alone picks the kind of store, and the caller owns the result.
 */
#include "platform/groupwise/ItemStore.h"

#include "platform/groupwise/CalDavStore.h"
#include "platform/groupwise/GroupWiseConfig.h"
#include "platform/groupwise/Store.h"

namespace quillet::gw {

std::string DefaultStoreLocation(std::string* warning) {
  std::string ignored;
  GroupWiseConfig c = GroupWiseConfig::FromEnvironment(warning ? warning : &ignored);
  return c.store.empty() ? Store::DefaultPath() : c.store;
}

bool IsCollectionUrl(std::string_view location) {
  return location.rfind("http://", 0) == 0 || location.rfind("https://", 0) == 0;
}

std::unique_ptr<ItemStore> OpenItemStore(const std::string& location, std::string* error, bool mayCreate) {
  // mayCreate matters only for a file store; a collection is opened without it.
  if (IsCollectionUrl(location)) return CalDavStore::Open(CalDavConfig::ForLocation(location), nullptr, error);
  return Store::Open(location, error, mayCreate);
}

}  // namespace quillet::gw
