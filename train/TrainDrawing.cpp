// The running train: one textured quad per car, stretched between the car's
// two train nodes and raised by its height, so the cars tilt with the roadway.
#include "train/TrainDrawing.h"

#include <GL/gl.h>

#include <cstddef>

#include "effects/SceneLook.h"

namespace {

// The cars lie at the beams' depth, behind the joints; drawn after the
// beams, they cover them.
void vertex(const Vec2& p)
{
    glVertex3f(static_cast<float>(p.x), static_cast<float>(p.y), look::kTrainZ);
}

}  // namespace

void drawTrain(const Train& train)
{
    glColor3f(look::kTrainTint.r, look::kTrainTint.g, look::kTrainTint.b);
    glBegin(GL_QUADS);
    for (std::size_t i = 0; i < train.couplings.size() && i < train.cars.size(); ++i) {
        const CarSpec& car = train.cars[i];
        const Vec2 a = train.nodes[train.couplings[i].a].pos;  // front end
        const Vec2 b = train.nodes[train.couplings[i].b].pos;  // rear end
        // B - A points to the rear, so its normal points down: A - o lies above.
        const Vec2 o = car.height * unitNormal(b - a);
        glTexCoord2f(car.texRight, car.texBottom);
        vertex(a);
        glTexCoord2f(car.texRight, car.texTop);
        vertex(a - o);
        glTexCoord2f(car.texLeft, car.texTop);
        vertex(b - o);
        glTexCoord2f(car.texLeft, car.texBottom);
        vertex(b);
    }
    glEnd();
}
