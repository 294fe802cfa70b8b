// Tests of the model system on models made in code: the held-back draw, termination, animation detach, the
// release of reference meshes and collision information, and the two delete callbacks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Library/Main/ReVazoz/ReVazozPhysics.h"
#include "tests/library/model/ModelFixture.h"

namespace ModelTesting {
namespace {

// With nothing pending, the flush leaves every byte of the system state unchanged, padding
// included; with a model pending, the slot is cleared.
TEST_F(ModelSystemTest, AnEmptyFlushChangesNothingAndAFullOneEmptiesTheSlotFirst) {
    ModelSystemState before = ModelSystem;
    EXPECT_EQ(MV1_FlushPendingModelDraw(), 0);
    EXPECT_EQ(std::memcmp(&before, &ModelSystem, sizeof before), 0);

    const int model = Builder.BuildInstance(Builder.BuildBase());
    ModelSystem.PendingDraw = Model(model);
    EXPECT_EQ(MV1_FlushPendingModelDraw(), 0);
    EXPECT_EQ(ModelSystem.PendingDraw, nullptr);
}

// Initialization runs a second time while a base already exists; the base handle must still
// resolve afterward.
TEST_F(ModelSystemTest, StartingTwiceKeepsTheTypesAndTheirRecords) {
    const int base = Builder.BuildBase();
    EXPECT_EQ(MV1_InitializeModelSystem(), 0);
    EXPECT_NE(Base(base), nullptr);
    EXPECT_EQ(MV1_SetupAllModelVertexBuffers(0), 0) << "model bases are registered";
}

// A physics object that notes, when it goes, whether the model's base still stands.
struct BaseWatch : PhysicsObject {
    BaseWatch(int baseHandle, std::vector<bool>* seen) : Handle(baseHandle), Seen(seen) {}
    ~BaseWatch() override { Seen->push_back(Handle_GetRecord(Handle) != nullptr); }
    int Handle;
    std::vector<bool>* Seen;
};
// An empty world: the release finds nothing to remove and goes straight to deleting the owned
// objects, among them the BaseWatch in slot 0.
struct WatchedWorld : PhysicsDynamicsWorld {
    int GetNumConstraints() override { return 0; }
    PhysicsConstraint* GetConstraint(int) override { return nullptr; }
    void RemoveConstraint(PhysicsConstraint*) override {}
    int GetNumCollisionObjects() override { return 0; }
    PhysicsCollisionObject** GetCollisionObjectArray() override { return nullptr; }
    void RemoveCollisionObject(PhysicsCollisionObject*) override {}
};

// Each of the two instances gets a BaseWatch and a world, so termination must release both
// instances' physics while the base record still exists.
TEST_F(ModelSystemTest, TerminationDeletesInstancesWhileTheirBaseStillStands) {
    Builder.PhysicsFlag = 1;
    const int base = Builder.BuildBase();
    std::vector<bool> seen;
    for (int i = 0; i < 2; ++i) {
        ASSERT_GE(Builder.BuildInstance(base), 0);
        ModelPhysicsWorld& world = Builder.Instance(static_cast<std::size_t>(i)).World;
        world.Owned[0] = new BaseWatch(base, &seen);
        world.Owned[ModelPhysicsWorldSlot] = new WatchedWorld;
    }
    // One use by the base's own handle plus one for each of the two instances gives 3.
    EXPECT_EQ(Base(base)->UseCount, 3);
    EXPECT_EQ(MV1_TerminateModelSystem(), 0);
    EXPECT_EQ(seen, (std::vector<bool>{true, true}));
    // Termination also shuts down both handle types, not only the records in them.
    EXPECT_EQ(HandleManageArray[HandleType_Model].InitializeFlag, 0);
    EXPECT_EQ(HandleManageArray[HandleType_ModelBase].InitializeFlag, 0);
    EXPECT_EQ(ModelSystem.Initialized, 0);
    // A second termination has nothing to do; the fixture's own one finds it ended.
    EXPECT_EQ(MV1_TerminateModelSystem(), 0);
}

// The instance has two animation slots, so -1 and 2 are out of range; frame 1 is built
// unanimatable, which shows in the per-frame checks at the end.
TEST_F(ModelSystemTest, DetachingAnAnimationChecksTheSlotAndClearsWhatTheAnimationDrove) {
    Builder.Frames = {FrameSpec{}, FrameSpec{4, 4, false}, FrameSpec{}};
    const int model = Builder.BuildInstance(Builder.BuildBase(), 2);
    ModelRecord* m = Model(model);
    for (const int slot : {-1, 2}) EXPECT_EQ(MV1_DetachAnimation(model, slot), -1) << slot;
    EXPECT_EQ(MV1_DetachAnimation(model + 1, 0), -1) << "invalid handle";

    // A free slot: only the two animation-state fields change.
    m->AnimState[0] = 5, m->AnimState[1] = 6;
    EXPECT_EQ(MV1_DetachAnimation(model, 0), 0);
    EXPECT_EQ(m->AnimState[0], 0);
    EXPECT_EQ(m->AnimState[1], 0);
    EXPECT_EQ(m->MatrixChanged, 0);
    EXPECT_EQ(m->Frames[0].LocalMatrixChanged, 0);

    // Slot 1 drives frame 2.
    auto* binding = static_cast<ModelAnimBinding*>(DXCALLOC(sizeof(ModelAnimBinding) + sizeof(int)));
    binding->FrameCount = 1;
    binding->FrameIndices = reinterpret_cast<int*>(binding + 1);
    binding->FrameIndices[0] = 2;
    // Slot 1 is marked in use and gets the binding that names frame 2.
    m->AnimSlots[1] = ModelAnimSlot{1, 1, 0, 1.0f, binding};
    m->AttachedAnimCount = 1;
    m->Frames[2].AnimationChanged = 1;
    // Entries are laid out two per frame at f*2+slot; slot 0 gets 7 and slot 1 gets 8, so a
    // cleared entry of either slot can be told apart.
    for (int f = 0; f < 3; ++f) m->AnimEntries[f * 2 + 0] = {{7, 7}}, m->AnimEntries[f * 2 + 1] = {{8, 8}};
    EXPECT_EQ(MV1_DetachAnimation(model, 1), 0);
    EXPECT_EQ(m->AnimSlots[1].InUse, 0);
    EXPECT_EQ(m->AnimSlots[1].Binding, nullptr);
    EXPECT_EQ(m->AttachedAnimCount, 0);
    EXPECT_EQ(m->MatrixChanged, 1);
    EXPECT_EQ(m->Frames[2].AnimationChanged, 0);
    // Detaching the slot marks frame 2 changed through its change word and bit, not only through
    // MatrixChanged.
    EXPECT_NE(m->Frames[2].ChangeWord[0] & m->Frames[2].Change.Bit, 0u) << "the frame's change bits are set";
    for (int f = 0; f < 3; ++f) {
        EXPECT_EQ(m->AnimEntries[f * 2 + 0].Value[0], 7) << "slot 0 of frame " << f << " stays";
        EXPECT_EQ(m->AnimEntries[f * 2 + 1].Value[0], 0) << "slot 1 of frame " << f << " is cleared";
        EXPECT_EQ(m->Frames[f].LocalMatrixChanged, f == 1 ? 0 : 1) << "only animatable frames, frame " << f;
    }
}

// Frame 0 owns mesh 0 and frame 1 owns meshes 1 and 2; each case fills one reference slot and
// checks that the release frees it and clears its setup flag.
TEST_F(ModelSystemTest, ReferenceMeshSelectorsNameTheSlotOfTheirLevel) {
    Builder.Frames = {FrameSpec{}, FrameSpec{}};
    Builder.Meshes = {MeshSpec{0}, MeshSpec{1}, MeshSpec{1}};
    const int model = Builder.BuildInstance(Builder.BuildBase());
    ModelRecord* m = Model(model);
    struct Case {
        int frame, first, second, mesh;
        void** slot;
        std::uint8_t* setup;
    };
    const Case cases[] = {
        {-1, 0, 0, -1, &m->ReferenceMeshes[0], &m->ReferenceSetup[0]},
        {-1, 0, 1, -1, &m->ReferenceMeshes[1], &m->ReferenceSetup[1]},
        {-1, 5, 0, -1, &m->ReferenceMeshes[2], &m->ReferenceSetup[2]},
        {1, 1, 7, -1, &m->Frames[1].ReferenceMeshes[3], &m->Frames[1].ReferenceSetup[3]},
        // Mesh level: only the first selector counts; the index is the frame's own when the frame is valid.
        {1, 0, 1, 1, &m->Meshes[2].ReferenceMeshes[0], &m->Meshes[2].ReferenceSetup[0]},
        {1, 0, 0, 1, &m->Meshes[2].ReferenceMeshes[0], &m->Meshes[2].ReferenceSetup[0]},
        {-1, 1, 0, 2, &m->Meshes[2].ReferenceMeshes[1], &m->Meshes[2].ReferenceSetup[1]},
    };
    for (const Case& c : cases) {
        *c.slot = DXALLOC(4);
        *c.setup = 1;
        EXPECT_EQ(MV1_ReleaseReferenceMesh(model, c.frame, c.first, c.second, c.mesh), 0)
            << c.frame << " " << c.first << c.second << " " << c.mesh;
        EXPECT_EQ(*c.slot, nullptr) << c.frame << " " << c.first << c.second << " " << c.mesh;
        EXPECT_EQ(*c.setup, 0);
    }
    // An empty slot is no error; indices out of range are.
    EXPECT_EQ(MV1_ReleaseReferenceMesh(model, 0, 0, 0, -1), 0);
    struct Bad {
        int frame, mesh;
    };
    // Each bad case is one past a range: frame 2 of 2 frames, mesh 1 of frame 0's single mesh,
    // mesh 2 of frame 1's two meshes, and mesh 3 of the model's three meshes.
    for (const Bad b : {Bad{2, -1}, Bad{0, 1}, Bad{1, 2}, Bad{-1, 3}}) {
        EXPECT_EQ(MV1_ReleaseReferenceMesh(model, b.frame, 0, 0, b.mesh), -1) << b.frame << " " << b.mesh;
        EXPECT_EQ(MV1_ReleaseCollisionInfo(model, b.frame, b.mesh), -1) << b.frame << " " << b.mesh;
    }
}

// Each new block is pushed at the front, so the chain ends with whatever FirstBlock held in the
// freshly allocated info.
ModelCollisionInfo* CollisionWithBlocks(int blocks) {
    auto* info = static_cast<ModelCollisionInfo*>(DXCALLOC(sizeof(ModelCollisionInfo)));
    for (int i = 0; i < blocks; ++i) {
        auto* block = static_cast<ModelBlockLink*>(DXALLOC(sizeof(ModelBlockLink)));
        block->Next = info->FirstBlock;
        info->FirstBlock = block;
    }
    return info;
}

// Frame 0 owns mesh 0 and frame 1 owns mesh 1, so mesh 0 of frame 1 resolves to model mesh 1,
// while with no frame, mesh 0 is model mesh 0.
TEST_F(ModelSystemTest, CollisionInformationGoesWithItsChainOfBlocks) {
    Builder.Frames = {FrameSpec{}, FrameSpec{}};
    Builder.Meshes = {MeshSpec{0}, MeshSpec{1}};
    const int model = Builder.BuildInstance(Builder.BuildBase());
    ModelRecord* m = Model(model);
    struct Case {
        int frame, mesh;
        ModelCollisionInfo** slot;
    };
    const Case cases[] = {{-1, -1, &m->Collision}, {1, -1, &m->Frames[1].Collision},
                          {1, 0, &m->Meshes[1].Collision}, {-1, 0, &m->Meshes[0].Collision}};
    for (const Case& c : cases) {
        *c.slot = CollisionWithBlocks(3);
        EXPECT_EQ(MV1_ReleaseCollisionInfo(model, c.frame, c.mesh), 0) << c.frame << " " << c.mesh;
        EXPECT_EQ(*c.slot, nullptr) << c.frame << " " << c.mesh;
    }
}

// Three instances share one base; the middle one gets reference meshes, collision chains and
// texture work in every slot, so deleting it checks both what is freed and how the instance list
// is relinked.
TEST_F(ModelSystemTest, DeletingAModelReleasesWhatItOwnsAndLetsGoOfItsBase) {
    Builder.Frames = {FrameSpec{}, FrameSpec{}};
    Builder.Meshes = {MeshSpec{0}, MeshSpec{1}};
    Builder.TextureCount = 2;
    const int base = Builder.BuildBase();
    const int first = Builder.BuildInstance(base);
    const int second = Builder.BuildInstance(base);
    const int third = Builder.BuildInstance(base);
    ModelRecord* m = Model(second);
    for (void*& slot : m->ReferenceMeshes) slot = DXALLOC(4);
    for (int f = 0; f < 2; ++f) {
        for (void*& slot : m->Frames[f].ReferenceMeshes) slot = DXALLOC(4);
        m->Frames[f].Collision = CollisionWithBlocks(2);
    }
    for (int i = 0; i < 2; ++i) {
        for (void*& slot : m->Meshes[i].ReferenceMeshes) slot = DXALLOC(4);
        m->Meshes[i].Collision = CollisionWithBlocks(1);
    }
    m->Collision = CollisionWithBlocks(1);
    ModelTextureWork& work = m->TextureWork[1];
    work.Allocated = 1;
    for (void*& block : work.Blocks) block = DXALLOC(4);
    // The storage behind the second instance stays readable after its handle is gone, so the test
    // can check that every slot was cleared.
    InstanceStorage& storage = Builder.Instance(1);

    // One use by the base's own handle plus one for each of the three instances gives 4.
    ASSERT_EQ(Base(base)->UseCount, 4);
    EXPECT_EQ(Handle_Delete(second, 0, 0), 0);
    EXPECT_EQ(Handle_GetRecord(second), nullptr);
    ModelBaseRecord* b = Base(base);
    ASSERT_NE(b, nullptr) << "other instances keep the base";
    EXPECT_EQ(b->UseCount, 3);
    EXPECT_EQ(b->InstanceCount, 2);
    EXPECT_EQ(b->FirstInstance, Model(first));
    // Removing the middle instance links first and third directly to each other.
    EXPECT_EQ(Model(first)->NextInstance, Model(third));
    EXPECT_EQ(Model(third)->PrevInstance, Model(first));
    for (int f = 0; f < 2; ++f) {
        EXPECT_EQ(storage.Frames[f].Collision, nullptr);
        for (void* slot : storage.Frames[f].ReferenceMeshes) EXPECT_EQ(slot, nullptr);
        EXPECT_EQ(storage.Meshes[f].Collision, nullptr);
        for (void* slot : storage.Meshes[f].ReferenceMeshes) EXPECT_EQ(slot, nullptr);
    }
    EXPECT_EQ(storage.TextureWork[1].Allocated, 0);
    // Texture work is reset with its graph handle set to -1, not 0.
    EXPECT_EQ(storage.TextureWork[1].GraphHandle, -1);
    for (void* block : storage.TextureWork[1].Blocks) EXPECT_EQ(block, nullptr);

    // The last instance and the handle of the base itself: then the base goes.
    EXPECT_EQ(Handle_Delete(first, 0, 0), 0);
    EXPECT_EQ(Handle_Delete(third, 0, 0), 0);
    // After the last instance goes the base's instance list is empty, but the base survives until
    // its own handle is deleted.
    EXPECT_EQ(b->FirstInstance, nullptr);
    EXPECT_EQ(b->LastInstance, nullptr);
    EXPECT_EQ(Handle_Delete(base, 0, 0), 0);
    EXPECT_EQ(Handle_GetRecord(base), nullptr);
}

}  // namespace
}  // namespace ModelTesting
