#pragma once

#include "platform/framework/Event.h"

// One event (manual or automatic reset), not signalled at first.
class CMpgEvent : public Event
{
public:
    explicit CMpgEvent(bool manualReset) : Event(manualReset, false) {}
};
