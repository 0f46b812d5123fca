#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One remote command the teacher can run on students' machines.
class CRemoteCommand
{
public:
    // How the started program's window is shown.
    enum RunMode : uint16_t { RunNormal = 0, RunMinimised = 1, RunMaximised = 2, RunHidden = 3 };

    CRemoteCommand() = default;
    CRemoteCommand(std::string name, std::string file, std::string parameter, std::string directory, uint16_t runMode)
        : m_name(std::move(name)), m_file(std::move(file)), m_parameter(std::move(parameter)),
          m_directory(std::move(directory)), m_runMode(runMode)
    {
    }

    std::string m_name;
    std::string m_file;
    std::string m_parameter;
    std::string m_directory;
    uint16_t m_runMode = RunNormal;
    uint16_t m_executed = 0;
};

// The environment's list of remote commands; it owns its entries, in file order.
class CRemoteCommandArray
{
public:
    // Appends the entry and returns its index.
    int Add(std::unique_ptr<CRemoteCommand> entry)
    {
        m_entries.push_back(std::move(entry));
        return static_cast<int>(m_entries.size()) - 1;
    }
    int GetSize() const { return static_cast<int>(m_entries.size()); }
    // The entry at index, or none when out of range.
    CRemoteCommand* GetAt(int index) const
    {
        if (index < 0 || index >= GetSize())
            return nullptr;
        return m_entries[static_cast<size_t>(index)].get();
    }
    void RemoveAt(int index)
    {
        if (index >= 0 && index < GetSize())
            m_entries.erase(m_entries.begin() + index);
    }
    // Deletes every entry.
    void RemoveAll() { m_entries.clear(); }

private:
    std::vector<std::unique_ptr<CRemoteCommand>> m_entries;
};
