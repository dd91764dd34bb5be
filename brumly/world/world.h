// The battle world: entities and ships, their AI and devices, the asteroid
// field, the star sky, space dust, laser bolts, explosions and flares.
//
// Velocities are in world units per 30 milliseconds, angles in degrees.
// Every random number comes from the platform's 15-bit generator (plat_rand).
#pragma once

#include <d3d.h>

#include <cstdint>

#include "shell.h"
#include "vector.h"

struct CEntity;
struct CShip;
struct CDevice;
struct CExplosion;

// ---------------------------------------------------------------------------
// Random numbers

// One draw of the generator, 0..32767.
int WorldRand();
// One draw divided by 32767.
float Random01();

// ---------------------------------------------------------------------------
// Depth-sorted transparent items

// A drawable list node whose first field after the links is its sort depth.
struct CDepthItem : CListNode {
  float m_depth = 0;
  virtual void Draw() = 0;
};

// Items in ascending depth; does not own them.
struct CDepthList : CNodeList<CDepthItem> {
  // Links the item before the first one whose depth is not smaller (so among
  // equal depths the newest comes first). An item already queued is left
  // where it is.
  void Insert(CDepthItem* item);
  // Draws every item in list order.
  void Draw();
  // Forgets every item (none is deleted) and resets the count.
  void Empty();
  ~CDepthList() override { Empty(); }
};

// ---------------------------------------------------------------------------
// Entities

struct CEntity : CListNode {
  int m_kind = 0;  // 1 ship, 2 spinning body, 4 orbiting body, 5 asteroid
  int m_tag = 0;   // 3 marks a missile
  CModel* m_model;
  int m_team = 0;  // 0 neutral, 1 the player's side, 2 the enemy
  CVector m_velocity = {0, 0, 0};
  CVector m_forward = {0, 0, 1};
  CVector m_up = {0, 1, 0};
  float m_thrustStep = 0;
  float m_turnStep = 0;
  float m_thrust;
  float m_turnRate;
  float m_mass;
  CVector m_position = {0, 0, 0};
  int m_dead = 0;
  int m_removed = 0;
  float m_health = 1.0f;
  float m_nearMissMargin = 0;
  float m_armour = 0;
  int m_selectable = 1;
  int m_preciseHit = 1;

  CEntity(CModel* model, float thrust, float mass, float turnRate);
  ~CEntity() override {}

  virtual void Draw();
  virtual void Think() {}
  virtual void Control();
  virtual void Move();
  virtual void Collide(CEntity* other);
  virtual void FireDevice(int) {}
  virtual void DispatchState() {}
  virtual void NearMiss(CEntity*) {}
  virtual int AvoidCollision(float, CEntity*) { return 0; }
  virtual void PreUpdate();
  virtual void Damage(float amount);

  void TestCollision(CEntity* other, int& avoid, int proximity);
  float Radius() const { return m_model ? m_model->m_radius : 0.0f; }
  CShip* AsShip();
};

struct CAsteroid : CEntity {
  int m_modelIndex;
  CAsteroid(CModel* model, float turnRate, int modelIndex);
};

struct CSpinner : CEntity {
  CSpinner(CModel* model, float mass, float turnRate, int tag, float nearMissMargin);
  void Think() override;
  void NearMiss(CEntity*) override {}
};

struct COrbiter : CEntity {
  CVector m_centre;
  COrbiter(CModel* model, const CVector& centre, int team);
  void Think() override;
};

typedef CNodeList<CEntity> CEntityList;

// Work vectors of the entity being updated.
extern CVector g_workForward, g_workPosition, g_workUp;
extern int g_collisionResponse;
extern CEntityList* g_entityList;
extern const float g_maxSpeed;

void UpdateEntities(CEntityList* list);
void DrawEntities(CEntityList* list);
void ApplyThrust(CVector& v, const CVector& f, float a, float m);
// Clears every reference to e held by ships, devices and the player's
// selection (called when e is deleted).
void ForgetEntity(CEntity* e);

CEntity* NextEnemyTarget(CEntityList* list, CEntity* current);
CEntity* NextNeutralTarget(CEntityList* list, CEntity* current);
CEntity* NextGroupLeader(CEntityList* list, CEntity* current);
CEntity* NextWingman(CEntityList* list, CEntity* current, CEntity* leader);
int NextControlledShip(CEntityList* list);

inline int Sign(float x) { return x > 0 ? 1 : (x == 0 ? 0 : -1); }
inline int SignInt(int n) { return n > 0 ? 1 : (n == 0 ? 0 : -1); }
inline int SignNonZero(int n) { return n < 0 ? -1 : 1; }
float PositiveFmod(float a, float b);

// ---------------------------------------------------------------------------
// Devices

struct CDevice {
  int m_kind = 0;  // 1 laser cannon, 2 missile launcher, 3 shield
  int m_selfContained = 0;
  int m_weapon = 0;
  float m_range = 0, m_minRange = 0;
  float m_cone = 0;
  float m_recharge = 0;
  float m_energy = 0, m_maxEnergy = 0;
  float m_cost = 0;
  int m_cooldown = 0;

  virtual ~CDevice() {}
  virtual void Recharge();
  virtual int Fire(CShip* ship, CEntity* target);
  virtual void Release(CShip*) {}
  virtual void ReactToShip(CShip*) {}
  virtual void DrawEffect(CShip*, CEntity*) {}
  virtual void DrawIdle(CShip*) {}
  virtual bool InRangeAndCone(const CVector& offset, const CVector& direction, CEntity* target);
  // Drops any reference to e (the base holds none).
  virtual void Forget(CEntity*) {}
};

struct CLaserCannon : CDevice {
  float m_damage;
  unsigned char m_colour[3];
  CVector m_beam = {0, 0, 0};
  CVector m_beamOrigin = {0, 0, 0};

  CLaserCannon(float range, float cone, float recharge, float energy, float cost, float damage, int red, int green,
               int blue);
  int Fire(CShip* ship, CEntity* target) override;
  void Release(CShip*) override { m_cooldown = -2; }
  bool RayHits(const CVector& offset, CEntity* target);
  void EmitBolt();
};

struct CMissileLauncher : CDevice {
  float m_lifetime, m_blastDamage, m_triggerDistance, m_blastRadius, m_missileHealth, m_missileThrust,
      m_missileTurnRate;
  CModel* m_missileModel;
  CMissileLauncher(float lifetime, float blastDamage, float blastDistance, float missileHealth, float cost,
                   float range, float cone, float recharge, float energy, float missileThrust, float missileTurnRate,
                   CModel* missileModel);
  int Fire(CShip* ship, CEntity* target) override;
};

struct CShieldGlow : CDepthItem {
  CShip* m_owner = nullptr;
  const unsigned char* m_colour = nullptr;
  int m_extra = 0;
  void Draw() override {}
};

struct CShield : CDevice {
  int m_level = 0;
  int m_chargeFrames;
  int m_firedThisFrame = 0;
  int m_active = 0;
  unsigned char m_colour[3] = {255, 0, 0};
  float m_maxArmour;
  CShip* m_owner;
  CShieldGlow* m_glow = nullptr;

  CShield(CShip* owner, int chargeFrames, float maxArmour, float cost, float recharge, float energy);
  ~CShield() override;
  void Recharge() override;
  int Fire(CShip* ship, CEntity* target) override;
  void ReactToShip(CShip* other) override;
  virtual float ArmourForLevel(int level);
  virtual CShieldGlow* Glow() { return m_glow; }
};

struct CShield2 : CShield {
  CShieldGlow* m_glow2;
  CShield2(CShip* owner, int chargeFrames, float maxArmour, float cost, float recharge, float energy);
  ~CShield2() override;
  CShieldGlow* Glow() override { return m_glow2; }
};

// ---------------------------------------------------------------------------
// Ships

struct CShip : CEntity {
  float m_leash = 99999;
  float m_followDistance = 0;
  float m_engageDistance = 0;
  CEntity* m_deviceTargets[3] = {nullptr, nullptr, nullptr};
  CEntity* m_target = nullptr;
  CEntity* m_leader = nullptr;
  CDevice* m_devices[3] = {nullptr, nullptr, nullptr};
  CVector m_steer = {0, 0, 0};
  int m_aimOnly = 0;
  int m_state = 0;  // 0 new, 1 engage, 2 acquire, 3 evade, 4 brake, 5 follow, 6 engage near leader
  int m_savedState = 0;
  int m_evading = 0;
  float m_blastRadius = 0;

  CShip(CModel* model, float thrust, float mass, float turnRate, float health);
  ~CShip() override;

  void Draw() override;
  void Think() override;
  void Control() override;
  void Move() override;
  void FireDevice(int i) override;
  void DispatchState() override;
  int AvoidCollision(float gap, CEntity* other) override;
  void PreUpdate() override;

  virtual void Pursue();
  virtual void FollowSteer();
  virtual void SteeringHook() {}
  virtual void AimAndFire();
  virtual void AcquireTarget();
  virtual void BeginThink();
  virtual void Engage();
  virtual void Rejoin();
  virtual void FollowLeader();
  virtual void Evade();
  virtual void EngageNearest();
  virtual void Approach();

  void Brake();
  void TurnToward(const CVector& direction);
  float MaxDeviceRange() const;
  float MaxReadyRange() const;
  float Reach() const;
  void Thrust();
  // Stage 1 of the pursuit (steering direction), and the collision override.
  void PursueSteer();
  void PursueOverride();
};

struct CEnemyShip : CShip {
  CEnemyShip(CModel* model, int ignored, int team);
  void Pursue() override;
};
struct CPlayerSideShip : CShip {
  CPlayerSideShip(CModel* model, int ignored, int team);
  void Pursue() override;
};
struct CShieldedShip : CShip {
  CShieldedShip(CModel* model, int team);
  void Pursue() override;
};
struct CLightShip : CShip {
  CLightShip(CModel* model, int team);
  void Pursue() override;
};

struct CMissile : CShip {
  float m_lifetime;
  float m_blastDamage;
  float m_triggerDistance;
  CMissile(CModel* model, int team, float lifetime, float blastDamage, float health, float triggerDistance,
           float blastRadius, float thrust, float turnRate);
  void Think() override;
  void PreUpdate() override;
  void Pursue() override;
  virtual void Detonate();
  virtual int TargetInReach();
};

extern CShip* g_currentShip;
extern CEntity* g_currentTarget;
extern CModel* g_playerSideModel;
extern CModel* g_enemyModel;

void CreateShips();
CEntity* FindNearestEnemy(CShip* ship);

// ---------------------------------------------------------------------------
// Asteroid field and world models

struct CAsteroidRef : CListNode {
  CAsteroid* m_asteroid;
  explicit CAsteroidRef(CAsteroid* a) : m_asteroid(a) {}
};
struct CAsteroidRefList : CNodeList<CAsteroidRef> {};

struct CGridCell {
  int m_nx = 0, m_ny = 0, m_nz = 0;
  CGridCell* m_cells = nullptr;
  CAsteroidRefList* m_list = nullptr;
  CGridCell() {}
  CGridCell(int nx, int ny, int nz, bool allocate);
  ~CGridCell();
  CGridCell(const CGridCell&) = delete;
  CGridCell& operator=(const CGridCell&) = delete;
  void Init(int nx, int ny, int nz);
  CGridCell* Cell(int x, int y, int z) { return &m_cells[x + m_nx * (y + m_ny * z)]; }
};

struct CAsteroidInstance : CListNode {
  CAsteroid* m_asteroid = nullptr;
  CVector m_offset = {0, 0, 0};
  void Draw();
};

struct CInstanceList {
  static constexpr int kSlots = 480;
  int m_count = 0;
  CAsteroidInstance m_slots[kSlots];
  D3DLVERTEX* m_sparkleVertices = nullptr;
  WORD* m_sparkleIndices = nullptr;
  int m_sparkleVertexCount = 0;

  ~CInstanceList();
  // Adds an instance; false (nothing added) when every slot is taken.
  bool Add(CAsteroid* a, const CVector& offset);
  void Draw(IDirect3DDevice2* device);
  void BuildSparkle();
};

struct CAsteroidField {
  CGridCell* m_root = nullptr;
  ~CAsteroidField();
  void Build();
  void CullVisible();
  // The sub-cell of world sub-cell index (X, Y, Z), each 0..15.
  CGridCell* SubCell(int X, int Y, int Z);
};

extern CNodeList<CModel>* g_modelList;
extern CModel* g_asteroidModels[4];
extern CVector g_asteroidLight;
extern CAsteroidField* g_asteroidField;
extern CInstanceList g_instanceList;

void CreateModels(IDirect3DDevice2* device);
void CreateAsteroidModels(IDirect3DDevice2* device);
void CreatePlayerSideModel(IDirect3DDevice2* device);
void CreateEnemyModel(IDirect3DDevice2* device);
void CreateAsteroidField();
float WrapUnit(float x);

// Tile range of a view scan: the tiles (of the given size) that the view
// pyramid of the given depth covers. False when the camera is not finite.
struct TileRange {
  int lo[3], hi[3];
};
bool ViewTileRange(const CVector& E, const CVector& R, const CVector& S, const CVector& up, float depth, float tile,
                   TileRange& out);
// The remainder of i by 4 in 0..3, also for negative i.
inline int Mod4(int i) { return ((i % 4) + 4) % 4; }

// ---------------------------------------------------------------------------
// Star sky

struct SkyStar {
  CVector m_position;
  float m_size;
  int m_cell[3];
};

struct CStarSky {
  CVector m_position;
  float m_halfSize;
  float m_clock = 0;
  D3DLVERTEX m_vertices[4];
  WORD m_indices[6] = {0, 1, 3, 0, 3, 2};
  D3DTexture m_shine;
  IDirect3DDevice2* m_device;
  SkyStar m_stars[1080];
  int m_starCount = 0;

  CStarSky(const CVector* centre, float halfSize, IDirect3DDevice2* device);
  void Draw();
  void Release();
  void UpdateCorners();
  void SetColour(const CVector& colour);
  void SetHalfSize(float h);
  void SetPosition(const CVector& centre);
  void SetCell(int n);
  // Advances the twinkle clock by the frame time (kept below 200).
  void AdvanceClock(DWORD ms);
  // Twinkle of layer j of star k at the current clock: returns q (0..199) and
  // advances the layer's picture when q is 100.
  int Twinkle(int k, int j);
};

float TwinkleStep(SkyStar& star, float clock, int k, int layer);

extern CStarSky* g_starSky;
extern D3DTEXTUREHANDLE g_shineTextureHandle;

// ---------------------------------------------------------------------------
// Space dust

struct DustSortEntry {
  WORD idx[3];
  float key;
};

struct CDustPiece : CDepthItem {
  CVector m_position;
  CVector m_axisA, m_axisB;
  float m_half[3];
  float m_radius;
  D3DLVERTEX* m_vertices;
  WORD* m_indices;
  WORD* m_baseIndices;
  int m_indexCount;
  int m_triangleIndexCount;
  int m_vertexCount;
  DustSortEntry* m_sortBuffer;
  IDirect3DDevice2* m_device;
  D3DTEXTUREHANDLE m_texture;

  CDustPiece(const CVector& position, float halfSize, int variant, const CVector& A, const CVector& B,
             IDirect3DDevice2* device);
  ~CDustPiece() override;
  CDustPiece(const CDustPiece&) = delete;
  CDustPiece& operator=(const CDustPiece&) = delete;
  void SortTriangles(const CVector& D);
  void Draw() override;
  void SetOpacityWord(DWORD word);
};

struct CDustField {
  int m_cellsPerAxis = 4;
  CDustPiece* m_pieces[216] = {};
  CVector m_offsets[216] = {};
  int m_pieceCount = 64;
  float m_spacing = 32;

  explicit CDustField(IDirect3DDevice2* device);
  ~CDustField();
  void CullVisible();
};

// Alpha of a dust piece at distance d (16..255).
int DustAlpha(float d);

extern CDustField* g_dustField;

// ---------------------------------------------------------------------------
// Laser bolts, explosions and flares

struct CLaserBolt : CListNode {
  D3DLVERTEX m_start, m_end;
  CLaserBolt(const CVector& start, const CVector& end, const unsigned char colour[3]);
};

struct CBoltList : CNodeList<CLaserBolt> {
  int m_built = 0;
  int m_boltCount = 0;
  D3DLVERTEX* m_vertices = nullptr;
  void BuildVertices();
  void Draw(IDirect3DDevice2* device);
  ~CBoltList() override;
};

struct CParticle : CListNode {
  float m_age = 0;
  float m_lifetime = 0;
  virtual void Update() {}
  virtual void Draw(IDirect3DDevice2*) {}
};

struct CFlare : CDepthItem {
  IDirect3DDevice2* m_device = nullptr;
  D3DTEXTUREHANDLE m_texture = 0;
  D3DLVERTEX m_vertices[4] = {};
  WORD m_indices[6] = {0, 1, 2, 1, 3, 2};
  explicit CFlare(IDirect3DDevice2* device);
  void SetQuad(const CVector& colour, float alpha, const CVector& centre, float size);
  void Draw() override;
};

struct CExplosion : CParticle {
  int m_fragmentCount = 0;
  float m_radius = 0;
  D3DVERTEX* m_fragments = nullptr;
  CVector* m_fragmentVelocities = nullptr;
  CVector m_velocity, m_forward, m_up, m_position;
  CFlare* m_flare = nullptr;
  IDirect3DDevice2* m_device = nullptr;

  explicit CExplosion(CEntity* e);
  ~CExplosion() override;
  CExplosion(const CExplosion&) = delete;
  CExplosion& operator=(const CExplosion&) = delete;
  void Update() override;
  void Draw(IDirect3DDevice2* device) override;
};

typedef CNodeList<CParticle> CParticleList;

extern CBoltList* g_boltList;
extern CParticleList* g_particleList;
extern CDepthList* g_depthList;

void UpdateParticles();
void DrawParticles(IDirect3DDevice2* device);

// ---------------------------------------------------------------------------
// Picture regions and canvas

struct CRegion : CListNode {
  int m_left, m_top, m_right, m_bottom;
  int m_width, m_height;
  int m_id;
  const unsigned char* m_pixels;
};

struct CRegionList : CNodeList<CRegion> {
  int m_canvasWidth = 256;
  int m_canvasHeight = 256;
  unsigned char* m_picture = nullptr;  // the loaded picture file, owned
  void Add(int left, int top, int right, int bottom, const unsigned char* pixels, int id);
  CRegion* FindAt(float x, float y);
  CRegion* FindById(int id);
  ~CRegionList() override;
};

// Reads header + 3 n^2 bytes of an uncompressed 24-bit BMP file of n x n
// pixels into buffer (which must hold that many bytes; zero-filled first).
// Returns the pixels (54 bytes in), or null when the file cannot be opened,
// is short, or is not such a picture.
unsigned char* ReadPictureFile(unsigned char* buffer, const char* name, int n, int headerBytes);
bool LoadRegionPicture(const char* name = "e0.bmp");
int NextCanvasByte();
void ReleaseRegionPicture();

extern CRegionList* g_regionList;
extern unsigned char* g_canvas;
extern int g_canvasCursor;
