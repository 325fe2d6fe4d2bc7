// What an envelope reads its connected stage times through: the current
// value of one of the zone's modulation connections for the note the
// envelope plays (a voice answers it).
#pragma once

namespace corvane {

class ControlConnection;

class ModulationSource {
public:
    // Audio thread. The connection's current value; 0 for no connection.
    virtual double GetConnectionOutput(const ControlConnection* connection) = 0;

protected:
    ~ModulationSource() = default;
};

} // namespace corvane
