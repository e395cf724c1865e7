#pragma once

#include "graphicscene.h"

namespace whiteboard {

// One input handler's hold on the scene. The lock is taken once, so the
// handler waits at most for the frame being painted, and its inner steps
// take it again for free; the messages the handler makes go out only once
// the lock is let go, so the render thread never waits on the host's
// handling of them.
class GraphicScene::InputSection final
{
public:
    explicit InputSection(GraphicScene& scene)
        : m_scene(scene)
    {
        m_scene.m_lock.lock();
        ++m_scene.m_inputDepth;
    }

    ~InputSection()
    {
        const bool outermost = --m_scene.m_inputDepth == 0;
        QList<parlo::whiteboard::TransferData*> outbound;
        if (outermost)
            outbound.swap(m_scene.m_outbound);
        m_scene.m_lock.unlock();
        for (parlo::whiteboard::TransferData* data : std::as_const(outbound))
            m_scene.send(data);
    }

    InputSection(const InputSection&) = delete;
    InputSection& operator=(const InputSection&) = delete;

private:
    GraphicScene& m_scene;
};

} // namespace whiteboard
