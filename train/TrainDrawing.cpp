// The running train: one textured quad per car, stretched between the car's
// two train nodes and raised by its height, so the cars tilt with the roadway.
#include "train/TrainDrawing.h"

#include <cstddef>

#include "app/Draw.h"
#include "effects/SceneLook.h"

namespace {

// The cars lie at the beams' depth, behind the joints; drawn after the
// beams, they cover them.
void vertex(const Vec2& p)
{
    draw::vertex(static_cast<float>(p.x), static_cast<float>(p.y), look::kTrainZ);
}

}  // namespace

void drawTrain(const Train& train)
{
    draw::colour(look::kTrainTint.r, look::kTrainTint.g, look::kTrainTint.b);
    draw::begin(draw::Quads);
    for (std::size_t i = 0; i < train.couplings.size() && i < train.cars.size(); ++i) {
        const CarSpec& car = train.cars[i];
        const Vec2 a = train.nodes[train.couplings[i].a].pos;  // front end
        const Vec2 b = train.nodes[train.couplings[i].b].pos;  // rear end
        // B - A points to the rear, so its normal points down: A - o lies above.
        const Vec2 o = car.height * unitNormal(b - a);
        draw::texCoord(car.texRight, car.texBottom);
        vertex(a);
        draw::texCoord(car.texRight, car.texTop);
        vertex(a - o);
        draw::texCoord(car.texLeft, car.texTop);
        vertex(b - o);
        draw::texCoord(car.texLeft, car.texBottom);
        vertex(b);
    }
    draw::end();
}
