// The release of a model's physics objects: its rigid-body and joint records, then the world's constraints,
// bodies and owned objects.
#include "Library/Main/ReVazoz/ReVazozPhysics.h"

#include "Library/Main/ReVazoz/ReVazoz.h"

namespace RaZod {

int ReleaseModelPhysicsObjects(ModelRecord* model) {
    const ModelBaseRecord* base = model->Base;
    for (int i = 0; model->RigidBodies != nullptr && i < base->RigidBodyCount; ++i) {
        ModelRigidBodyRecord& r = model->RigidBodies[i];
        if (r.Mode != 0) continue;
        if (r.MotionState != nullptr) {
            // The body would delete the same motion state when the world goes: it lets go of it first.
            if (r.Body != nullptr && r.Body->GetMotionState() == r.MotionState) r.Body->SetMotionState(nullptr);
            delete r.MotionState;
            r.MotionState = nullptr;
        }
        r.Body = nullptr;
        r.Shape = nullptr;
    }
    for (int i = 0; model->Joints != nullptr && i < base->JointCount; ++i)
        if (model->Joints[i].Mode == 0) model->Joints[i].Constraint = nullptr;
    if (model->PhysicsWorld != nullptr) ReleasePhysicsWorld(model->PhysicsWorld);
    return 0;
}

int ReleasePhysicsWorld(ModelPhysicsWorld* world) {
    auto* dynamics = dynamic_cast<PhysicsDynamicsWorld*>(world->Owned[ModelPhysicsWorldSlot]);
    if (dynamics == nullptr) return -1;
    // Both loops run from the highest index down: a removal never moves an entry still to be visited.
    for (int i = dynamics->GetNumConstraints() - 1; i >= 0; --i) {
        PhysicsConstraint* constraint = dynamics->GetConstraint(i);
        dynamics->RemoveConstraint(constraint);
        delete constraint;
    }
    for (int i = dynamics->GetNumCollisionObjects() - 1; i >= 0; --i) {
        PhysicsCollisionObject* object = dynamics->GetCollisionObjectArray()[i];
        if (object->GetInternalType() == PhysicsObjectType_RigidBody) {
            auto* body = static_cast<PhysicsRigidBody*>(object);
            if (PhysicsMotionState* state = body->GetMotionState()) delete state;
        }
        dynamics->RemoveCollisionObject(object);
        delete object;
    }
    for (int i = ModelPhysicsOwnedCount - 1; i >= 0; --i) {
        delete world->Owned[i];
        world->Owned[i] = nullptr;
    }
    return 0;
}

}  // namespace RaZod
