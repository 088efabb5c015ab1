#include "tools/trackgen/track_recipe.h"

#include <cstring>

namespace {

// Rabbit Hill: the default track. Rolling farmland round a hill, a long
// start straight into a fast sweeper, three tight flat turns that set up
// the jumps after them, steep berms on the fast corners, two mud patches.
// An afternoon sun low in the south-west.
const RecipeCorner rabbithill_corners[] = {
    {420, 380, 50, 35},   // the last turn, onto the start straight
    {1200, 380, 70, 30},  // turn 1, a fast sweeper
    {1620, 620, 26, 0},   // tight, before the first jump
    {1620, 1050, 45, 40},
    {1250, 1130, 40, 0},
    {1000, 820, 40, 35},
    {760, 1000, 28, 0},   // tight
    {1050, 1350, 60, 30},
    {1600, 1450, 35, 0},
    {1450, 1680, 25, 0},  // tight
    {620, 1620, 40, 0},
    {400, 1150, 80, 30},
};

const RecipePlacement rabbithill_placements[] = {
    {COURSE_MUD, 1, 150, 60, 0, 0, 0, "Mud 1"},
    {COURSE_TABLETOP, 2, 45, 0, 6.0f, 6.0f, 12.0f, "Tabletop 1"},
    {COURSE_MUD, 3, 70, 50, 0, 0, 0, "Mud 2"},
    {COURSE_STEP_UP, 4, 50, 0, 6.5f, 4.0f, 7.5f, "Step-up"},
    {COURSE_DOUBLE, 6, 45, 0, 5.5f, 5.5f, 11.0f, "Double 1"},
    {COURSE_WHOOPS, 8, 15, 96, 2.0f, 0, 0, "Whoops"},
    {COURSE_TABLETOP, 9, 45, 0, 7.0f, 7.0f, 13.0f, "Tabletop 2"},
    {COURSE_TABLETOP, 10, 45, 0, 5.0f, 5.0f, 10.0f, "Tabletop 3"},
};

// Ridgeback Downs: a long, fast course over high downs, big sweeping berms
// and long climbs and drops between the jumps. Late morning, a high haze.
const RecipeCorner ridgeback_corners[] = {
    {380, 420, 50, 35},  {1150, 400, 60, 30}, {1680, 560, 90, 40}, {1700, 920, 26, 0},
    {1350, 1000, 70, 40}, {1640, 1290, 45, 0}, {1700, 1680, 80, 35}, {1200, 1710, 28, 0},
    {980, 1370, 90, 30}, {700, 1690, 40, 0},  {360, 1620, 70, 40}, {420, 1100, 26, 0},
    {760, 930, 60, 35},  {440, 760, 50, 0},
};

const RecipePlacement ridgeback_placements[] = {
    {COURSE_TABLETOP, 3, 40, 0, 6.5f, 6.5f, 13.0f, "Hilltop table"},
    {COURSE_STEP_UP, 5, 50, 0, 7.0f, 4.5f, 8.5f, "Step-up"},
    {COURSE_DOUBLE, 7, 40, 0, 6.0f, 6.0f, 12.0f, "Ridge double"},
    {COURSE_TABLETOP, 9, 40, 0, 5.5f, 5.5f, 11.0f, "Valley table"},
    {COURSE_WHOOPS, 11, 20, 96, 2.2f, 0, 0, "Whoops"},
    {COURSE_MUD, 12, 60, 50, 0, 0, 0, "Spring"},
};

// Mill Creek Hollow: a short, tight course on the wet floor of a wooded
// valley, hairpins and mud, under an evening sun.
const RecipeCorner millcreek_corners[] = {
    {480, 520, 40, 35}, {1050, 500, 45, 35}, {1300, 760, 24, 0},  {1000, 980, 40, 40},
    {1350, 1150, 28, 0}, {1450, 1500, 45, 35}, {1050, 1520, 26, 0}, {800, 1250, 40, 40},
    {560, 1500, 24, 0}, {450, 1000, 40, 0},
};

const RecipePlacement millcreek_placements[] = {
    {COURSE_MUD, 1, 60, 80, 0, 0, 0, "Mud 1"},
    {COURSE_TABLETOP, 2, 80, 0, 5.5f, 5.5f, 11.0f, "Creek table"},
    {COURSE_MUD, 3, 100, 90, 0, 0, 0, "Mud 2"},
    {COURSE_STEP_UP, 4, 40, 0, 6.0f, 3.5f, 7.0f, "Step-up"},
    {COURSE_MUD, 5, 40, 70, 0, 0, 0, "Mud 3"},
    {COURSE_DOUBLE, 6, 80, 0, 5.0f, 5.0f, 10.0f, "Double"},
    {COURSE_WHOOPS, 8, 50, 108, 2.2f, 0, 0, "Whoops"},
    {COURSE_MUD, 8, 200, 70, 0, 0, 0, "Mud 4"},
};

template <typename T, int N>
constexpr int count_of(const T (&)[N]) {
  return N;
}

}  // namespace

const TrackRecipe track_recipes[TRACK_RECIPE_COUNT] = {
    {"rabbithill", "Rabbit Hill", rabbithill_corners, count_of(rabbithill_corners), 0.76f,
     rabbithill_placements, count_of(rabbithill_placements), 40.0f, 160.0f, 46.0f, 24.0f, 13.0f,
     14.5f,
     {0x7A11u, 26.0f, 520.0f, 5.0f, 140.0f, 880.0f, 1180.0f, 330.0f, 300.0f, 15.0f, 0.0f, 0.21f},
     {{0.50f, 0.42f, 0.90f},
      {0.98f, 0.90f, 0.76f},
      {0.48f, 0.51f, 0.58f},
      {0.22f, 0.23f, 0.26f},
      {0.74f, 0.80f, 0.86f},
      0.00025f,
      {{0.16f, 0.36f, 0.76f},
       {0.76f, 0.83f, 0.92f},
       {0.52f, 0.57f, 0.52f},
       {0.30f, 0.32f, 0.22f},
       {1.0f, 0.86f, 0.58f},
       {0.58f, 0.66f, 0.74f},
       {0.40f, 0.48f, 0.40f},
       0.5f},
      {{0.42f, 0.31f, 0.20f},
       {0.51f, 0.38f, 0.25f},
       {0.17f, 0.25f, 0.09f},
       {0.22f, 0.31f, 0.11f},
       {0.17f, 0.12f, 0.08f},
       {0.30f, 0.22f, 0.14f},
       0.5f},
      0},
     0x52616262u,
     180},
    {"ridgeback", "Ridgeback Downs", ridgeback_corners, count_of(ridgeback_corners), 1.0f,
     ridgeback_placements, count_of(ridgeback_placements), 40.0f, 160.0f, 46.0f, 24.0f, 13.5f,
     15.0f,
     {0x9B21u, 70.0f, 700.0f, 9.0f, 180.0f, 1100.0f, 1250.0f, 260.0f, 360.0f, 38.0f, 0.0f, 0.12f},
     {{-0.45f, 0.80f, 0.55f},
      {1.0f, 0.97f, 0.90f},
      {0.40f, 0.43f, 0.50f},
      {0.24f, 0.25f, 0.28f},
      {0.80f, 0.84f, 0.90f},
      0.00018f,
      {{0.20f, 0.42f, 0.82f},
       {0.80f, 0.87f, 0.96f},
       {0.56f, 0.62f, 0.60f},
       {0.34f, 0.36f, 0.26f},
       {1.0f, 0.95f, 0.82f},
       {0.62f, 0.70f, 0.80f},
       {0.44f, 0.52f, 0.38f},
       0.35f},
      {{0.50f, 0.36f, 0.22f},
       {0.62f, 0.47f, 0.30f},
       {0.20f, 0.29f, 0.10f},
       {0.27f, 0.36f, 0.13f},
       {0.22f, 0.15f, 0.09f},
       {0.34f, 0.25f, 0.15f},
       0.3f},
      1},
     0x52696467u,
     150},
    {"millcreek", "Mill Creek Hollow", millcreek_corners, count_of(millcreek_corners), 1.0f,
     millcreek_placements, count_of(millcreek_placements), 40.0f, 160.0f, 46.0f, 24.0f, 12.5f,
     14.0f,
     {0x3C07u, 12.0f, 380.0f, 4.0f, 110.0f, 1000.0f, 1000.0f, 600.0f, 600.0f, -6.0f, 55.0f, 0.3f},
     {{-0.75f, 0.26f, -0.60f},
      {1.0f, 0.74f, 0.50f},
      {0.44f, 0.43f, 0.54f},
      {0.18f, 0.18f, 0.22f},
      {0.62f, 0.55f, 0.55f},
      0.00045f,
      {{0.20f, 0.26f, 0.52f},
       {0.92f, 0.66f, 0.46f},
       {0.46f, 0.42f, 0.40f},
       {0.22f, 0.22f, 0.16f},
       {1.0f, 0.62f, 0.30f},
       {0.46f, 0.42f, 0.50f},
       {0.24f, 0.30f, 0.24f},
       0.6f},
      {{0.34f, 0.25f, 0.17f},
       {0.44f, 0.32f, 0.22f},
       {0.13f, 0.21f, 0.08f},
       {0.18f, 0.27f, 0.10f},
       {0.17f, 0.12f, 0.085f},
       {0.30f, 0.22f, 0.145f},
       0.8f},
      2},
     0x4D696C6Cu,
     260},
};

int track_recipe_find(const char *folder) {
  for (int i = 0; i < TRACK_RECIPE_COUNT; i++) {
    if (folder && std::strcmp(track_recipes[i].folder, folder) == 0) return i;
  }
  return -1;
}
