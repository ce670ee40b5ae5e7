// Base of named resources that a manager loads, keeps and releases (sound samples, for example).
//
// The owning manager drives the life cycle: it asks TryLoad before loading, calls Load and records
// the outcome, asks IsStillValid when it wants to reuse a loaded resource, and calls Cleanup before
// releasing it. Not thread-safe: each manager uses its resources from one thread.
#pragma once

#include <string>

namespace Resource {

class Resource {
 public:
  explicit Resource(std::string name);
  virtual ~Resource();
  Resource(const Resource&) = delete;
  Resource& operator=(const Resource&) = delete;

  // Whether loading should be attempted at all.
  virtual bool TryLoad();
  virtual bool Load() = 0;
  virtual void Cleanup() = 0;
  // Whether a loaded resource may still be used as it is.
  virtual bool IsStillValid();

  const std::string& GetName() const { return name_; }

  bool IsLoaded() const { return loaded_; }
  void SetLoaded(bool loaded) { loaded_ = loaded; }

  bool HasFailed() const { return failed_; }
  void SetFailed(bool failed) { failed_ = failed; }

  // Whether the manager keeps the resource when it prunes unused ones.
  bool Keep() const { return keep_; }
  void SetKeep(bool keep) { keep_ = keep; }

 private:
  std::string name_;
  bool loaded_ = false;
  bool failed_ = false;
  bool keep_ = true;
};

}  // namespace Resource
