// Small integer handles for resources that cross the gamelogic boundary. The table is process-wide
// and holds a reference to every resource with a valid handle, so such a resource and its handle
// live until the handle is freed. Main thread only.
#pragma once

#include <memory>
#include <vector>

namespace Audio {

template <typename T>
class HandledResource {
 public:
  // -1 while it has none.
  int GetHandle() const { return handle_; }

  // Gives the resource a handle when it has none, reusing the number freed last first.
  static int AssignHandle(const std::shared_ptr<T>& resource) {
    HandledResource& handled = *resource;
    if (handled.handle_ != -1) return handled.handle_;
    Table& table = GetTable();
    if (!table.freeHandles.empty()) {
      handled.handle_ = table.freeHandles.back();
      table.freeHandles.pop_back();
      table.records[handled.handle_] = {true, resource};
    } else {
      handled.handle_ = int(table.records.size());
      table.records.push_back({true, resource});
    }
    return handled.handle_;
  }

  static bool IsValidHandle(int handle) {
    const Table& table = GetTable();
    return handle >= 0 && handle < int(table.records.size()) && table.records[handle].valid;
  }

  // The resource of a valid handle, null for any other number.
  static std::shared_ptr<T> FromHandle(int handle) {
    return IsValidHandle(handle) ? GetTable().records[handle].resource : nullptr;
  }

  // Lets the handle go; the table drops its reference and gives the number out again.
  static void FreeHandle(int handle) {
    if (!IsValidHandle(handle)) return;
    Table& table = GetTable();
    std::shared_ptr<T> resource = std::move(table.records[handle].resource);
    table.records[handle] = {false, nullptr};
    static_cast<HandledResource&>(*resource).handle_ = -1;
    table.freeHandles.push_back(handle);
  }

  // Every resource that a valid handle holds.
  static std::vector<std::shared_ptr<T>> GetHandledResources() {
    std::vector<std::shared_ptr<T>> resources;
    for (const HandleRecord& record : GetTable().records) {
      if (record.valid) resources.push_back(record.resource);
    }
    return resources;
  }

 protected:
  HandledResource() = default;
  ~HandledResource() = default;

 private:
  struct HandleRecord {
    bool valid;
    std::shared_ptr<T> resource;
  };
  struct Table {
    std::vector<HandleRecord> records;
    std::vector<int> freeHandles;  // a stack
  };
  // Never destroyed: resources may own library objects that must not be released at exit.
  static Table& GetTable() {
    static Table* table = new Table;
    return *table;
  }

  int handle_ = -1;
};

}  // namespace Audio
