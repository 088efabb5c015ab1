// Engine, drivetrain and brakes of one bike. The engine is not a body of
// the rigid-body world: it is one angular speed in the Rider that trades
// torque with the rear wheel (and, in reaction, the frame) through a clutch
// and a torsional spring-damper that can slip. The brakes are the motors of
// the axle hinges.
#pragma once

struct Rider;

// Crankshaft radians per second to revolutions per minute.
constexpr float ENGINE_RPM_PER_RAD_S = 9.549296585513721f;

// Engine speed in rpm (gauges, engine sound).
float bike_rpm(const Rider *rider);
// Engine torque (ft lbf) at the current speed and throttle, with the rear
// stop-wheelie cut applied.
float bike_engine_torque(const Rider *rider);
// Crankshaft turns per rear-wheel turn in the current gear.
float bike_overall_ratio(const Rider *rider);
// How far the clutch transmits (0..1) as the engine pushes the wheel: the
// player's lever, limited by the automatic band above auto_clutch_rpms.
float bike_clutch_engagement(const Rider *rider);
// One tick of shifting, clutch coupling, engine speed and brakes; run by the
// bike step in every tick of a simulated rider, crashed or not.
void bike_drivetrain_step(Rider *rider);
