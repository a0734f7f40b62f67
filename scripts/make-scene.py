#!/usr/bin/env python3
"""Writes assets/scene.json, the game's scene: templates (ball, effects, obstacles, gate row,
jump ramp, score hole) and the scene tree. The scene is authored here because the layout is
easier to read and change as code than as 2,500 lines of JSON; run it after editing."""
import json
import math
import os


def node(name, **kw):
    n = {"name": name}
    n.update(kw)
    return n


def mr(mesh, material):
    return {"type": "MeshRenderer", "mesh": mesh, "material": material}


def box_trigger(size=(1, 1, 1), center=None):
    c = {"type": "BoxCollider", "isTrigger": True, "size": list(size)}
    if center:
        c["center"] = list(center)
    return c


def block(name, pos, scale, material="Obstacle", mesh="box", extra=None):
    comps = [mr(mesh, material), box_trigger()]
    if extra:
        comps += extra
    return node(name, tag="Obstacle", position=pos, scale=scale, components=comps)


MATERIALS = {
    "Ball": {"color": [1, 1, 1, 1]},
    "Ground": {"color": [0.52, 0.58, 0.74, 1]},
    "GroundEdge": {"color": [0.36, 0.40, 0.58, 1]},
    "FinalGround": {"color": [0.60, 0.64, 0.80, 1]},
    "Obstacle": {"color": [0.95, 0.30, 0.35, 1]},
    "ObstacleDark": {"color": [0.45, 0.20, 0.35, 1]},
    "Gate": {"color": [0.95, 0.95, 1.0, 1]},
    "Ramp": {"color": [1.0, 0.75, 0.2, 1]},
    "FinalRamp": {"color": [0.35, 0.85, 0.55, 1]},
    "HoleRing": {"color": [0.25, 0.25, 0.35, 1]},
    "HoleInside": {"color": [0.1, 0.1, 0.12, 1]},
    "Particle": {"color": [1, 1, 1, 1], "unlit": True},
    "Glow": {"color": [1, 1, 1, 1], "unlit": True, "transparent": True},
}


def templates():
    t = {}
    t["Ball"] = node("Ball", layer="Ball", components=[
        {"type": "Ball"},
        {"type": "RigidBody", "isKinematic": True, "useGravity": False, "mass": 1},
        {"type": "SphereCollider", "isTrigger": True, "radius": 0.5}],
        children=[node("Visual", components=[mr("sphere", "Ball")])])
    t["DestroyFX"] = node("DestroyFX", components=[
        {"type": "ParticleSystem", "duration": 0.6, "startLifetime": 0.6, "startSpeed": 7, "startSize": 0.35,
         "gravityModifier": 1.5, "burstCount": 14, "shapeRadius": 0.3, "playOnAwake": False, "maxParticles": 32},
        {"type": "ParticleSystemRenderer", "mesh": "sphere", "material": "Particle"},
        {"type": "DisableParticlesOnComplete"}])
    t["StarFX"] = node("StarFX", components=[
        {"type": "ParticleSystem", "duration": 0.8, "startLifetime": 0.8, "startSpeed": 9, "startSize": 0.6,
         "gravityModifier": 0.8, "burstCount": 10, "shapeRadius": 0.2, "playOnAwake": False, "maxParticles": 16},
        {"type": "ParticleSystemRenderer", "mesh": "quad", "material": "Particle"},
        {"type": "DisableParticlesOnComplete"}])

    # Obstacles: killing volumes are triggers tagged "Obstacle"; scenery components make clones differ.
    t["WallGap"] = node("WallGap", components=[
        {"type": "Obstacle"},
        {"type": "LD_Position", "MoveAmplitudeMin": [-6, 0, 0], "MoveAmplitudeMax": [6, 0, 0]}],
        children=[block("Left", [-11, 1.25, 0], [16, 2.5, 1.5]), block("Right", [11, 1.25, 0], [16, 2.5, 1.5])])
    t["Spinner"] = node("Spinner", components=[
        {"type": "Obstacle"},
        {"type": "LD_Position", "MoveAmplitudeMin": [-4, 0, 0], "MoveAmplitudeMax": [4, 0, 0]},
        {"type": "LD_Rotate", "RotateDirection": [0, 1, 0], "RotateSpeedMin": 45, "RotateSpeedMax": 110,
         "RotateCoeff": 1}],
        children=[block("Bar", [0, 1, 0], [14, 1.2, 1.2]),
                  block("Post", [0, 1.5, 0], [2, 3, 2], material="ObstacleDark", mesh="cylinder")])
    t["Sliders"] = node("Sliders", components=[{"type": "Obstacle"}], children=[
        block("Block%d" % i, [x, 1, 0], [3.5, 2, 2], extra=[
            {"type": "LD_Move", "MoveAmplitude": [4, 0, 0], "MoveSpeedMin": 3, "MoveSpeedMax": 7, "MoveCoeff": 0.9},
            {"type": "LD_Scale", "ScaleAmplitudeMin": [0.8, 1, 1], "ScaleAmplitudeMax": [1.5, 1.4, 1]}])
        for i, x in enumerate([-8, 0, 8])])
    t["Pillars"] = node("Pillars", components=[
        {"type": "Obstacle"},
        {"type": "LD_Position", "MoveAmplitudeMin": [-1.5, 0, 0], "MoveAmplitudeMax": [1.5, 0, 0]}],
        children=[block("P%d" % i, [x, 1.5, z], [1.6, 3, 1.6], mesh="cylinder", material="ObstacleDark",
                        extra=[{"type": "LD_Scale", "ScaleAmplitudeMin": [0.8, 0.7, 0.8],
                                "ScaleAmplitudeMax": [1.3, 1.3, 1.3]}])
                  for i, (x, z) in enumerate([(-9, 0), (-3, 0), (3, 0), (9, 0), (-6, 8), (0, 8), (6, 8)])])

    def gate(name, x, glow):
        dots = [node("Dot%d" % i, position=[0, y, 0], components=[
            {"type": "SpriteRenderer", "sprite": "circle", "color": [1, 1, 1, 1], "size": [1.1, 1.1],
             "sortingOrder": 2}]) for i, y in enumerate([-1.4, 0, 1.4])]
        return node(name, position=[x, 0, 0], components=[
            {"type": "Gate", "References": {"BarL": name + "/BarL", "BarR": name + "/BarR",
                                             "Glow": name + "/Glow", "Arrow": name + "/Arrow"}}],
            children=[
                node("BarL", position=[-4.6, 3, 0], scale=[0.6, 6, 0.6], components=[mr("cylinder", "Gate")]),
                node("BarR", position=[4.6, 3, 0], scale=[0.6, 6, 0.6], components=[mr("cylinder", "Gate")]),
                node("Glow", position=[0, 3, 0.05], components=[
                    {"type": "SpriteRenderer", "sprite": "square", "color": glow, "size": [8.8, 6],
                     "material": "Glow"}]),
                node("Arrow", position=[0, 3, -0.1], children=dots)])
    t["GatesRow"] = node("GatesRow", tag="Gates", components=[{"type": "Gates"}, box_trigger([30, 8, 1], [0, 4, 0])],
                         children=[gate("GateL", -6.5, [0.2, 0.75, 1.0, 0.45]),
                                   gate("GateR", 6.5, [1.0, 0.3, 0.75, 0.45])])

    # Placed rotated (45, 180, 0) by the generator: the slab then faces the oncoming crowd at 45 degrees.
    t["JumpRamp"] = node("JumpRamp", tag="Bump", components=[box_trigger([12, 0.6, 7])],
                         children=[node("Slab", scale=[12, 0.4, 7], components=[mr("box", "Ramp")])])

    t["Hole"] = node("Hole", components=[{"type": "Hole", "Value": 1, "HoleInside": "Inside"}], children=[
        node("Ring", position=[0, 0.06, 0], scale=[4.4, 1.2, 4.4], components=[mr("ring", "HoleRing")]),
        node("Inside", position=[0, 0.02, 0], scale=[2.7, 0.04, 2.7], components=[mr("cylinder", "HoleInside")]),
        node("Label", position=[0, 2.6, 0], components=[
            {"type": "TextMesh", "text": "x1", "characterSize": 0.3, "anchor": 4, "color": [1, 1, 1, 1]},
            {"type": "LookAtCamera"}]),
        # Below the ground's surface: a ball inside drops through the ground once it is on "BallFinal".
        node("Core", tag="HoleCore", components=[box_trigger([2.5, 5, 3.0], [0, -1.9, 0])])])
    return t


HOLES = [(-9, 44, 2), (-4.5, 44, 5), (0, 44, 10), (4.5, 44, 5), (9, 44, 2),
         (-6.75, 64, 3), (-2.25, 64, 8), (2.25, 64, 8), (6.75, 64, 3),
         (-9, 84, 2), (-4.5, 84, 4), (0, 84, 6), (4.5, 84, 4), (9, 84, 2)]

# The camera under the camera container (which follows the crowd's z). With the crowd at the
# container's origin, the crowd is seen CAMERA_LOW of the half field of view below the screen's
# centre, at the depth where a 1 : 2 screen is exactly COURSE_HALF_WIDTH wide each side.
CAMERA_FOV = 65.0
CAMERA_PITCH = 40.0
COURSE_HALF_WIDTH = 14.5  # MapXSize (12), the 1.5 of ground beyond it, the edge kerb and a margin
CAMERA_LOW = 0.3


def camera_pose():
    tan_half = math.tan(math.radians(CAMERA_FOV / 2))
    # At a 1 : 2 aspect the half width seen at depth d is 0.5 d tan_half.
    depth = COURSE_HALF_WIDTH / (0.5 * tan_half)
    below = math.atan(CAMERA_LOW * tan_half)  # the crowd's angle under the view axis
    along = depth / math.cos(below)
    down = math.radians(CAMERA_PITCH) + below
    crowd_y = 0.5
    return [0, round(crowd_y + along * math.sin(down), 2), round(-along * math.cos(down), 2)]


CAMERA_POSITION = camera_pose()

UI_FULL = {"type": "UIRect", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}


def text(name, txt, size, anchor_y, h=80, color=(1, 1, 1, 1), pos_y=0):
    return node(name, components=[
        {"type": "UIRect", "anchorMin": [0, anchor_y], "anchorMax": [1, anchor_y], "pivot": [0.5, 0.5],
         "anchoredPosition": [0, pos_y], "sizeDelta": [0, h]},
        {"type": "Text", "text": txt, "fontSize": size, "alignment": 4, "color": list(color)},
        {"type": "Shadow"}])


def scene_nodes():
    holes = [{"template": "Hole", "name": "Hole_x%d_%d" % (v, i), "position": [x, 0, z],
              "overrides": {"Hole": {"Value": v}}} for i, (x, z, v) in enumerate(HOLES)]
    return [
        node("GameManager", components=[
            {"type": "GameManager", "References": {
                "ConstantSO": "tuning", "CamContainer": "/CamContainer", "Player": "/Player",
                "AudioSourceCollect": "/GameManager/Collect", "AudioSourceDestroy": "/GameManager/Destroy",
                "AudioSourceSwitch": "/GameManager/Switch"}}],
            children=[node("Collect", components=[{"type": "AudioSource", "clip": "collect", "volume": 0.6}]),
                      node("Destroy", components=[{"type": "AudioSource", "clip": "destroy", "volume": 0.7}]),
                      node("Switch", components=[{"type": "AudioSource", "clip": "switch", "volume": 0.7}])]),
        node("CamContainer", children=[
            # Framed for a 1 : 2 screen, the narrowest one the tall-screen script leaves alone:
            # the course's width and both edges (x = +-14) fit across it at the crowd's depth,
            # with the crowd low on the screen. Narrower screens are widened by that script,
            # wider ones see more ground beside the course.
            node("Main Camera", tag="MainCamera", position=CAMERA_POSITION, rotation=[CAMERA_PITCH, 0, 0],
                 components=[{"type": "Camera", "fieldOfView": CAMERA_FOV, "nearClipPlane": 0.3,
                              "farClipPlane": 400, "backgroundColor": [0.55, 0.78, 1.0, 1]}])]),
        node("Sun", rotation=[50, -30, 0], components=[{"type": "Light", "color": [1, 0.97, 0.92, 1],
                                                         "intensity": 1.0}]),
        node("Ground", tag="Ground", layer="Ground", position=[0, -0.5, 250], scale=[26, 1, 560], components=[
            mr("box", "Ground"), {"type": "BoxCollider", "size": [1, 1, 1]}]),
        node("EdgeL", position=[-13.5, 0.25, 250], scale=[1, 1.5, 560], components=[mr("box", "GroundEdge")]),
        node("EdgeR", position=[13.5, 0.25, 250], scale=[1, 1.5, 560], components=[mr("box", "GroundEdge")]),
        node("Player", layer="Crowd", position=[0, 0.5, 0], components=[
            {"type": "RigidBody", "mass": 1, "useGravity": True, "isKinematic": False, "constraints": 112},
            {"type": "SphereCollider", "radius": 0.5},
            {"type": "Player", "references": {"Rotator": "/Player/Rotator", "ColorPoint": "/Player/ColorPoint"}},
            {"type": "PlayerController"}],
            children=[
                node("Sensor", layer="Crowd", components=[box_trigger([2, 2, 1], [0, 0.5, 0])]),
                node("ColorPoint", position=[0, 0, 0]),
                node("Rotator", children=[{"template": "Ball", "name": "FirstBall"}])]),
        node("Pools", children=[
            node("BallPool", components=[{"type": "ObjectPool", "prefab": "@Ball", "initialSize": 400,
                                          "reallocationSize": 100}]),
            node("DestroyFXPool", components=[{"type": "ObjectPool", "prefab": "@DestroyFX", "initialSize": 24,
                                               "reallocationSize": 12}]),
            node("StarFXPool", components=[{"type": "ObjectPool", "prefab": "@StarFX", "initialSize": 24,
                                            "reallocationSize": 12}]),
            node("PoolManager", components=[{"type": "PoolManager", "References": {
                "BallPool": "/Pools/BallPool", "DestroyFXPool": "/Pools/DestroyFXPool",
                "StarFXPool": "/Pools/StarFXPool"}}])]),
        node("SpawnManager", components=[{"type": "SpawnManager", "References": {
            "ObstaclePrefabs": ["@WallGap", "@Spinner", "@Sliders", "@Pillars"],
            "GatesPrefab": "@GatesRow", "FinalJump": "/FinalJump", "JumpPrefab": "@JumpRamp"}}]),
        node("FinalJump", children=[
            node("FinalRamp", tag="FinalJump", components=[box_trigger([30, 8, 1], [0, 4, -0.5])], children=[
                node("Visual", position=[0, 0, -3], scale=[26, 1.2, 6], components=[mr("ramp", "FinalRamp")])]),
            node("Ground", tag="Ground", layer="Ground", position=[0, -0.5, 90], scale=[30, 1, 180], components=[
                mr("box", "FinalGround"), {"type": "BoxCollider", "size": [1, 1, 1]}]),
            node("Holes", children=holes)]),
        # The HUD is laid out inside the screen's safe area (clear of notches where the platform
        # reports them); on screens narrower than 1 : 2 the tall-screen script also shrinks its
        # content towards the middle, away from rounded corners.
        node("HUD", components=[
            {"type": "Canvas", "renderMode": 0},
            {"type": "CameraCanvasScaler", "uiScaleMode": 1, "referenceResolution": [540, 960],
             "screenMatchMode": 0, "matchWidthOrHeight": 0.5},
            {"type": "IPhoneXScript", "canvasScale": 0.9, "canvasContent": ["/HUD/Safe"],
             "mainCamera": "/CamContainer/Main Camera"}],
            children=[node("Safe", components=[UI_FULL], children=[
                node("Home", components=[UI_FULL], children=[
                    text("Title", "CROWD ROLL", 64, 0.78, 100),
                    text("Hint", "Hold and drag to steer", 30, 0.22, 60),
                    text("Hint2", "Tap to play", 26, 0.16, 50, (1, 1, 1, 0.85))]),
                text("TextBestScore", "", 28, 0.95, 50),
                node("EndRound", components=[UI_FULL], children=[
                    text("TextScore", "0", 72, 0.86, 100, (1, 0.95, 0.4, 1))]),
                node("GameOver", components=[UI_FULL], children=[
                    node("Dim", components=[UI_FULL, {"type": "Image", "color": [0, 0, 0, 0.35],
                                                      "raycastTarget": False}]),
                    text("Title", "GAME OVER", 56, 0.62, 90),
                    node("Restart", components=[
                        {"type": "UIRect", "anchorMin": [0.5, 0.4], "anchorMax": [0.5, 0.4], "pivot": [0.5, 0.5],
                         "sizeDelta": [300, 90]},
                        {"type": "Image", "color": [0.2, 0.8, 0.45, 1]},
                        {"type": "Button", "onClick": [{"node": "/GameManager", "component": "GameManager",
                                                        "method": "Reset"}]}],
                        children=[node("Label", components=[UI_FULL, {
                            "type": "Text", "text": "RESTART", "fontSize": 36, "alignment": 4,
                            "color": [1, 1, 1, 1], "raycastTarget": False}])])])])]),
        node("EventSystem", components=[{"type": "EventSystem"}]),
        node("UIManager", components=[{"type": "UIManager", "References": {
            "Home": "/HUD/Safe/Home", "EndRound": "/HUD/Safe/EndRound", "GameOver": "/HUD/Safe/GameOver",
            "TextScore": "/HUD/Safe/EndRound/TextScore", "TextBestScore": "/HUD/Safe/TextBestScore"}}]),
    ]


def main():
    doc = {
        "layers": ["Ball", "BallFinal", "Ground", "Crowd", "CrowdBall"],
        # A ball in a hole core falls through the ground; crowd balls (kinematic triggers that
        # react to nothing of each other, the ground or the crowd's own sensor) skip those pairs.
        "physics": {"gravity": [0, -30, 0],
                    "ignoreLayerCollisions": [["Crowd", "Ball"], ["Crowd", "BallFinal"], ["BallFinal", "Ground"],
                                              ["CrowdBall", "CrowdBall"], ["CrowdBall", "Ground"],
                                              ["CrowdBall", "Crowd"], ["CrowdBall", "BallFinal"]]},
        "materials": MATERIALS,
        "templates": templates(),
        "nodes": scene_nodes(),
    }
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "scene.json")
    with open(out, "w") as f:
        f.write(json.dumps(doc, indent=1) + "\n")


if __name__ == "__main__":
    main()
