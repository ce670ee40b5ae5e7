// A registry of named resources of one type, with a default resource that stands in for every name
// that cannot be loaded and a registration phase that defers loading until its end.
//
// T derives from Resource::Resource, is constructible from its name and names itself in
// T::kTypeName. Not thread-safe: one thread owns the manager and its resources.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/Resource.h"
#include "engine/core/System.h"

namespace Resource {

template <typename T>
class Manager {
 public:
  // Loads the default resource at once; a default that cannot be loaded is fatal.
  explicit Manager(const std::string& defaultName) {
    defaultResource_ = Get(defaultName);
    if (!defaultResource_) {
      Sys::Error("Couldn't load the default resource for %s\n", T::kTypeName);
    }
  }
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // The resource of the name, or the default one when it cannot be loaded (null while the default
  // itself is loading). Inside a registration phase a new resource is kept unloaded.
  std::shared_ptr<T> Get(const std::string& name) {
    auto found = resources_.find(name);
    if (found != resources_.end()) {
      found->second->SetKeep(true);
      return found->second;
    }
    auto resource = std::make_shared<T>(name);
    if (!resource->TryLoad()) return defaultResource_;
    if (registering_) {
      resources_.emplace(name, resource);
      return resource;
    }
    resource->SetLoaded(resource->Load());
    if (!resource->IsLoaded()) {
      resource->SetFailed(true);
      return defaultResource_;
    }
    resources_.emplace(name, resource);
    return resource;
  }

  void BeginRegistration() {
    for (auto& entry : resources_) entry.second->SetKeep(false);
    registering_ = true;
  }

  // Drops what the phase did not ask for and nothing else holds, then loads what it asked for.
  void EndRegistration() {
    std::erase_if(resources_, [](auto& entry) {
      if (entry.second->Keep() || entry.second.use_count() > 1) return false;
      entry.second->Cleanup();
      return true;
    });
    std::erase_if(resources_, [](auto& entry) {
      T& resource = *entry.second;
      if (resource.IsLoaded()) return false;
      resource.SetLoaded(resource.Load());
      if (resource.IsLoaded()) return false;
      resource.SetFailed(true);
      resource.Cleanup();
      return true;
    });
    registering_ = false;
  }

  const std::shared_ptr<T>& GetDefault() const { return defaultResource_; }
  bool IsRegistering() const { return registering_; }

  std::vector<std::string> GetNames() const {
    std::vector<std::string> names;
    names.reserve(resources_.size());
    for (const auto& entry : resources_) names.push_back(entry.first);
    return names;
  }

 private:
  bool registering_ = false;
  std::shared_ptr<T> defaultResource_;
  std::unordered_map<std::string, std::shared_ptr<T>> resources_;
};

}  // namespace Resource
