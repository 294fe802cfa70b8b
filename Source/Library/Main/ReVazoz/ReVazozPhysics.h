// The physics objects a model instance owns and their release order. The simulation is not part of the library:
// whoever builds a model with physics supplies the objects behind these interfaces (all deleted through their
// virtual destructors).
#pragma once

namespace RaZod {

struct ModelRecord;

class PhysicsObject {
public:
    virtual ~PhysicsObject() = default;
};

class PhysicsMotionState : public PhysicsObject {};

class PhysicsConstraint : public PhysicsObject {};

constexpr int PhysicsObjectType_RigidBody = 2;

class PhysicsCollisionObject : public PhysicsObject {
public:
    virtual int GetInternalType() const = 0;
};

class PhysicsRigidBody : public PhysicsCollisionObject {
public:
    int GetInternalType() const override { return PhysicsObjectType_RigidBody; }
    virtual PhysicsMotionState* GetMotionState() = 0;
    virtual void SetMotionState(PhysicsMotionState* state) = 0;
};

class PhysicsDynamicsWorld : public PhysicsObject {
public:
    virtual int GetNumConstraints() = 0;
    virtual PhysicsConstraint* GetConstraint(int index) = 0;
    virtual void RemoveConstraint(PhysicsConstraint* constraint) = 0;
    virtual int GetNumCollisionObjects() = 0;
    virtual PhysicsCollisionObject** GetCollisionObjectArray() = 0;
    virtual void RemoveCollisionObject(PhysicsCollisionObject* object) = 0;
};

// A rigid body of the model: its objects are released only while Mode is 0.
struct ModelRigidBodyRecord {
    int Mode;
    PhysicsMotionState* MotionState;
    PhysicsRigidBody* Body;  // owned by the world
    void* Shape;             // owned by the world's creator
};

// A joint of the model: the world deletes the constraint.
struct ModelJointRecord {
    int Mode;
    PhysicsConstraint* Constraint;
};

// The six objects of a model's physics world in the order they were made; the fifth is the dynamics world.
constexpr int ModelPhysicsOwnedCount = 6;
constexpr int ModelPhysicsWorldSlot = 4;
struct ModelPhysicsWorld {
    PhysicsObject* Owned[ModelPhysicsOwnedCount];
};

// 0.
int ReleaseModelPhysicsObjects(ModelRecord* model);
// 0; -1 (deleting nothing) when the record has no dynamics world.
int ReleasePhysicsWorld(ModelPhysicsWorld* world);

}  // namespace RaZod
