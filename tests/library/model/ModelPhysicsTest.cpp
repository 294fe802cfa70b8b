// Tests of the release of a model's physics objects with objects that log what is done to them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Library/Main/ReVazoz/ReVazozPhysics.h"
#include "tests/library/model/ModelFixture.h"

namespace ModelTesting {
namespace {

using Log = std::vector<std::string>;

// A physics object that appends "delete <name>" to the shared log when destroyed, so the order of
// deletions can be checked; the log must outlive every such object.
struct LoggedObject : PhysicsObject {
    LoggedObject(Log* log, std::string name) : Events(log), Name(std::move(name)) {}
    ~LoggedObject() override { Events->push_back("delete " + Name); }
    Log* Events;
    std::string Name;
};

struct LoggedMotionState : PhysicsMotionState {
    LoggedMotionState(Log* log, std::string name) : Events(log), Name(std::move(name)) {}
    ~LoggedMotionState() override { Events->push_back("delete " + Name); }
    Log* Events;
    std::string Name;
};

struct LoggedConstraint : PhysicsConstraint {
    LoggedConstraint(Log* log, std::string name) : Events(log), Name(std::move(name)) {}
    ~LoggedConstraint() override { Events->push_back("delete " + Name); }
    Log* Events;
    std::string Name;
};

struct LoggedCollider : PhysicsCollisionObject {
    LoggedCollider(Log* log, std::string name) : Events(log), Name(std::move(name)) {}
    ~LoggedCollider() override { Events->push_back("delete " + Name); }
    // NameOf casts to LoggedCollider for any object whose type is not PhysicsObjectType_RigidBody,
    // so this value must differ from that constant.
    int GetInternalType() const override { return 4; }
    Log* Events;
    std::string Name;
};

// The destructor logs only the body's own name and never deletes State, so a "delete motion" entry
// can only come from the code that releases the body.
struct LoggedBody : PhysicsRigidBody {
    LoggedBody(Log* log, std::string name, PhysicsMotionState* state) : Events(log), Name(std::move(name)), State(state) {}
    ~LoggedBody() override { Events->push_back("delete " + Name); }
    PhysicsMotionState* GetMotionState() override { return State; }
    // Lets release code detach the motion state from the body; the body then holds whatever
    // pointer it is given.
    void SetMotionState(PhysicsMotionState* state) override { State = state; }
    Log* Events;
    std::string Name;
    PhysicsMotionState* State;
};

// Removals close the gap, as a real world's arrays do.
struct LoggedWorld : PhysicsDynamicsWorld {
    explicit LoggedWorld(Log* log) : Events(log) {}
    ~LoggedWorld() override { Events->push_back("delete world"); }
    int GetNumConstraints() override { return static_cast<int>(Constraints.size()); }
    PhysicsConstraint* GetConstraint(int index) override { return Constraints[static_cast<std::size_t>(index)]; }
    // Logs the removal before erasing, so each "remove" entry comes ahead of the matching "delete"
    // entry when the releasing code deletes after removing.
    void RemoveConstraint(PhysicsConstraint* c) override {
        // The cast assumes every constraint added to the world is a LoggedConstraint.
        Events->push_back("remove " + static_cast<LoggedConstraint*>(c)->Name);
        Constraints.erase(std::find(Constraints.begin(), Constraints.end(), c));
    }
    int GetNumCollisionObjects() override { return static_cast<int>(Objects.size()); }
    // The pointer is into the vector's storage; erase shifts later entries down, so after a
    // removal every index above the removed one names a different object.
    PhysicsCollisionObject** GetCollisionObjectArray() override { return Objects.data(); }
    void RemoveCollisionObject(PhysicsCollisionObject* o) override {
        Events->push_back("remove " + NameOf(o));
        Objects.erase(std::find(Objects.begin(), Objects.end(), o));
    }
    // Chooses the cast by the internal type, because bodies and colliders keep their names in
    // different types.
    static std::string NameOf(PhysicsCollisionObject* o) {
        return o->GetInternalType() == PhysicsObjectType_RigidBody ? static_cast<LoggedBody*>(o)->Name
                                                                   : static_cast<LoggedCollider*>(o)->Name;
    }
    Log* Events;
    std::vector<PhysicsConstraint*> Constraints;
    std::vector<PhysicsCollisionObject*> Objects;
};

// Six owned objects with the world in the fifth slot, three joints and three collision objects (two bodies with
// motion states and one plain collider).
LoggedWorld* FillWorld(ModelPhysicsWorld* record, Log* log) {
    // The world goes into the Owned array like the other objects, so ReleasePhysicsWorld deletes
    // it; the returned pointer only lets tests reach its contents.
    auto* world = new LoggedWorld(log);
    for (int i = 0; i < ModelPhysicsOwnedCount; ++i)
        record->Owned[i] = i == ModelPhysicsWorldSlot ? static_cast<PhysicsObject*>(world)
                                                      : new LoggedObject(log, "owned" + std::to_string(i));
    // Joint i sits at index i, so a release from the highest index down logs joint2 first.
    for (int i = 0; i < 3; ++i) world->Constraints.push_back(new LoggedConstraint(log, "joint" + std::to_string(i)));
    // Names match indices: body0 at 0, collider1 at 1, body2 at 2; only the two bodies carry
    // motion states.
    world->Objects.push_back(new LoggedBody(log, "body0", new LoggedMotionState(log, "motion0")));
    world->Objects.push_back(new LoggedCollider(log, "collider1"));
    world->Objects.push_back(new LoggedBody(log, "body2", new LoggedMotionState(log, "motion2")));
    return world;
}

// The expected log shows joints removed and deleted from index 2 down, then collision objects from
// index 2 down with each body's motion state deleted before the body is removed, then owned slots
// from 5 down with the world deleted in slot 4.
TEST(ModelPhysics, JointsGoBeforeBodiesFromTheHighestIndexAndTheOwnedObjectsFromTheSixthDown) {
    Log log;
    ModelPhysicsWorld record{};
    FillWorld(&record, &log);
    EXPECT_EQ(ReleasePhysicsWorld(&record), 0);
    const Log expected = {
        "remove joint2", "delete joint2", "remove joint1", "delete joint1", "remove joint0", "delete joint0",
        "delete motion2", "remove body2", "delete body2", "remove collider1", "delete collider1",
        "delete motion0", "remove body0", "delete body0",
        "delete owned5", "delete world", "delete owned3", "delete owned2", "delete owned1", "delete owned0",
    };
    EXPECT_EQ(log, expected);
    // Every owned slot is cleared, so a second release finds nothing to delete.
    for (PhysicsObject* owned : record.Owned) EXPECT_EQ(owned, nullptr);
}

// With no world in its slot the release fails with -1 before touching any other owned object.
TEST(ModelPhysics, WithoutADynamicsWorldNothingIsDeleted) {
    Log log;
    ModelPhysicsWorld record{};
    for (int i = 0; i < ModelPhysicsOwnedCount; ++i)
        if (i != ModelPhysicsWorldSlot) record.Owned[i] = new LoggedObject(&log, "owned" + std::to_string(i));
    EXPECT_EQ(ReleasePhysicsWorld(&record), -1);
    // A fifth object that is no dynamics world counts as none.
    record.Owned[ModelPhysicsWorldSlot] = new LoggedObject(&log, "owned4");
    EXPECT_EQ(ReleasePhysicsWorld(&record), -1);
    EXPECT_TRUE(log.empty());
    // Nothing was released, so the test deletes the objects itself; the log is no longer checked
    // after this point.
    for (PhysicsObject*& owned : record.Owned) {
        EXPECT_NE(owned, nullptr);
        delete owned;
    }
}

// Two rigid-body records and two joint records are wired to objects in a filled world, to check
// that the model's own records let go of them before the world release runs.
TEST_F(ModelSystemTest, AModelsRecordsLetGoOfTheirObjectsBeforeTheWorldGoes) {
    Builder.PhysicsFlag = 1;
    Builder.RigidBodyCount = 2;
    Builder.JointCount = 2;
    const int model = Builder.BuildInstance(Builder.BuildBase());
    InstanceStorage& s = Builder.Instance(0);
    Log log;
    LoggedWorld* world = FillWorld(&s.World, &log);
    auto* body0 = static_cast<LoggedBody*>(world->Objects[0]);
    auto* body2 = static_cast<LoggedBody*>(world->Objects[2]);
    // Record 0 shares its body's motion state; record 1 (mode 1) is left alone.
    s.RigidBodies[0] = {0, body0->State, body0, &log};
    s.RigidBodies[1] = {1, body2->State, body2, &log};
    s.Joints[0] = {0, world->Constraints[0]};
    s.Joints[1] = {1, world->Constraints[1]};
    // Saved so the test can check that a record in mode 1 still points at the same constraint
    // after the release.
    PhysicsConstraint* kept = world->Constraints[1];

    EXPECT_EQ(ReleaseModelPhysicsObjects(Model(model)), 0);
    // motion0 is reachable both through record 0 and through body0, yet is deleted only once.
    EXPECT_EQ(std::count(log.begin(), log.end(), "delete motion0"), 1) << "deleted once, by its record";
    // The record's deletion comes before the first world joint removal, so records are handled
    // before the world is torn down.
    EXPECT_LT(std::find(log.begin(), log.end(), "delete motion0"), std::find(log.begin(), log.end(), "remove joint2"));
    // Record 1 is skipped, so motion2 is deleted by the world release as in the first test.
    EXPECT_EQ(std::count(log.begin(), log.end(), "delete motion2"), 1);
    EXPECT_EQ(s.RigidBodies[0].MotionState, nullptr);
    EXPECT_EQ(s.RigidBodies[0].Body, nullptr);
    EXPECT_EQ(s.RigidBodies[0].Shape, nullptr);
    EXPECT_EQ(s.RigidBodies[1].Body, body2) << "a record in another mode keeps its pointers";
    EXPECT_EQ(s.Joints[0].Constraint, nullptr);
    EXPECT_EQ(s.Joints[1].Constraint, kept);
    for (PhysicsObject* owned : s.World.Owned) EXPECT_EQ(owned, nullptr);
}

}  // namespace
}  // namespace ModelTesting
