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


# Looks: colours, shadows and the ground pattern. "shadow" makes a material's renderers cast a
# blob on the ground; "pattern" is (tile length, lane width, edge start, edge end) in world units.
MATERIALS = {
    "Ball": {"color": [1, 1, 1, 1], "shadow": "round"},
    "Ground": {"color": [0.60, 0.66, 0.84, 1], "pattern": [4, 5.2, 9.5, 13]},
    "GroundEdge": {"color": [0.30, 0.33, 0.52, 1]},
    "FinalGround": {"color": [0.62, 0.66, 0.86, 1], "pattern": [6, 0, 11, 15]},
    "Obstacle": {"color": [0.95, 0.30, 0.35, 1], "shadow": "box"},
    "ObstacleDark": {"color": [0.45, 0.20, 0.35, 1], "shadow": "round"},
    "Gate": {"color": [0.95, 0.95, 1.0, 1]},
    "Ramp": {"color": [1.0, 0.76, 0.20, 1], "shadow": "box"},
    "RampSide": {"color": [0.85, 0.50, 0.10, 1]},
    "FinalRamp": {"color": [0.30, 0.82, 0.52, 1]},
    "FinalRampSide": {"color": [0.16, 0.55, 0.36, 1]},
    "Chevron": {"color": [1, 1, 1, 1], "unlit": True},
    "ChevronRamp": {"color": [0.80, 0.33, 0.05, 1], "unlit": True},
    "HoleRing": {"color": [0.20, 0.20, 0.30, 1]},
    "HoleInside": {"color": [0.1, 0.1, 0.12, 1]},
    "Particle": {"color": [1, 1, 1, 1], "unlit": True},
    "Glow": {"color": [1, 1, 1, 1], "unlit": True, "transparent": True},
}

# The sky behind the course: the background colour at the horizon, this one at the top; light
# fog towards the horizon colour so the far course fades instead of ending on a hard line.
SKY = {"backgroundColor": [0.78, 0.88, 1.0, 1], "skyTopColor": [0.33, 0.56, 0.95, 1],
       "fogStart": 60, "fogEnd": 190, "fogDensity": 0.75}


# Formation colours of the gates: the same colour always means the same shape.
GATE_COLORS = {"FlagColor": [1.0, 0.35, 0.72, 0.55], "FlatColor": [0.15, 0.72, 1.0, 0.55]}


def gate(name, x):
    # The sign is a column of balls (the standing wall); the gate turns it a quarter turn for
    # the flat carpet, so the same sign reads as a row. Each ball has a dark rim for contrast.
    balls = []
    for i, y in enumerate([-2.1, -0.7, 0.7, 2.1]):
        balls.append(node("Rim%d" % i, position=[0, y, 0.02], components=[
            {"type": "SpriteRenderer", "sprite": "circle", "color": [0.1, 0.1, 0.25, 0.55], "size": [1.55, 1.55],
             "sortingOrder": 1}]))
        balls.append(node("Ball%d" % i, position=[0, y, 0], components=[
            {"type": "SpriteRenderer", "sprite": "circle", "color": [1, 1, 1, 1], "size": [1.3, 1.3],
             "sortingOrder": 2}]))
    gate_component = {"type": "Gate", "References": {"BarL": name + "/BarL", "BarR": name + "/BarR",
                                                     "Glow": name + "/Glow", "Arrow": name + "/Arrow"}}
    gate_component.update(GATE_COLORS)
    return node(name, position=[x, 0, 0], components=[gate_component], children=[
        node("BarL", position=[-4.6, 3, 0], scale=[0.6, 6, 0.6], components=[mr("cylinder", "Gate")]),
        node("BarR", position=[4.6, 3, 0], scale=[0.6, 6, 0.6], components=[mr("cylinder", "Gate")]),
        node("Top", position=[0, 6.1, 0], scale=[9.6, 0.5, 0.5], components=[mr("box", "Gate")]),
        node("Glow", position=[0, 3, 0.05], components=[
            {"type": "SpriteRenderer", "sprite": "square", "color": [1, 1, 1, 0.5], "size": [8.8, 6],
             "material": "Glow"}]),
        node("Arrow", position=[0, 3, -0.1], children=balls)])


def gates_row():
    return node("GatesRow", tag="Gates", components=[{"type": "Gates"}, box_trigger([30, 8, 1], [0, 4, 0])],
                children=[gate("GateL", -6.5), gate("GateR", 6.5)])


def chevrons(count, width, length, height, rows_x=(0,), material="Chevron"):
    """Chevrons pointing up the slope of a wedge of `length` rising to `height`, laid on its
    top face (children of the wedge's frame, whose origin is the middle of its foot)."""
    angle = -math.degrees(math.atan2(height, length))
    out = []
    for i in range(count):
        t = (i + 0.8) / (count + 0.6)
        z = -length / 2 + t * length
        y = height * t + 0.04
        for j, x in enumerate(rows_x):
            out.append(node("Chevron%d_%d" % (i, j), position=[x, y, z], rotation=[angle, 0, 0],
                            scale=[width, 1, width * 0.45], components=[mr("chevron", material)]))
    return out


def jump_ramp_visual():
    # The generator turns the ramp (45, 180, 0); that turn is its own inverse, so the same local
    # turn here sets the wedge straight on the course, rising towards the oncoming crowd's way.
    # Rails rise above the slope towards the top: the camera behind the crowd sees their inner
    # faces grow, which is what makes the wedge read as a slope rather than a flat mat.
    length, height = 6.0, 2.6
    return node("Wedge", rotation=[45, 180, 0], position=[0, 0, 0], children=[
        node("Body", scale=[12, height, length], components=[mr("ramp", "Ramp")]),
        node("RailL", position=[-6.25, 0, 0], scale=[0.5, height + 0.9, length], components=[mr("ramp", "RampSide")]),
        node("RailR", position=[6.25, 0, 0], scale=[0.5, height + 0.9, length], components=[mr("ramp", "RampSide")]),
        # A thick edge along the top: the far end of the slope reads as a raised lip.
        node("Lip", position=[0, height, length / 2 - 0.3], scale=[13, 0.6, 0.6],
             components=[mr("box", "RampSide")]),
    ] + chevrons(3, 3.2, length, height, rows_x=(-3, 3), material="ChevronRamp"))


def final_ramp_visual():
    length, height = 6.0, 1.6
    return node("Visual", position=[0, 0, -3], children=[
        node("Body", scale=[26, height, length], components=[mr("ramp", "FinalRamp")]),
        node("RailL", position=[-13.25, 0, 0], scale=[0.5, height + 0.8, length],
             components=[mr("ramp", "FinalRampSide")]),
        node("RailR", position=[13.25, 0, 0], scale=[0.5, height + 0.8, length],
             components=[mr("ramp", "FinalRampSide")]),
    ] + chevrons(3, 3.6, length, height, rows_x=(-8, -2.7, 2.7, 8)))


def plate():
    return node("Plate", position=[0, 0, 0.05], components=[
        {"type": "SpriteRenderer", "sprite": "circle", "color": [1, 1, 1, 0.94], "size": [1.05, 0.6],
         "sortingOrder": -1}])


def hole_label(name, active=True):
    # A large label on a white plate: the band colour (orange, pink, purple) reads on any ground.
    n = node(name, position=[0, 2.8, 0], components=[
        {"type": "TextMesh", "text": "x1", "characterSize": 0.45, "anchor": 4, "color": [1, 1, 1, 1]},
        {"type": "LookAtCamera"}])
    if not active:
        n["active"] = False
    return n


def hole_template():
    label = hole_label("Label")
    label["children"] = [plate()]
    pops = [hole_label("Pop%d" % i, active=False) for i in range(3)]
    for p in pops:
        p["children"] = [plate()]
    return node("Hole", components=[
        {"type": "Hole", "Value": 1, "HoleInside": "Inside", "Pops": ["Pop%d" % i for i in range(3)],
         "LandSound": "Land"}], children=[
        node("Ring", position=[0, 0.06, 0], scale=[4.4, 1.2, 4.4], components=[mr("ring", "HoleRing")]),
        node("Inside", position=[0, 0.02, 0], scale=[2.7, 0.04, 2.7], components=[mr("cylinder", "HoleInside")]),
        label] + pops + [
        node("Land", components=[{"type": "AudioSource", "clip": "land", "volume": 0.5}]),
        # Below the ground's surface: a ball inside drops through the ground once it is on "BallFinal".
        node("Core", tag="HoleCore", components=[box_trigger([2.5, 5, 3.0], [0, -1.9, 0])])])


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
    # Each leaves a lane at least 2.5 wide that a lone ball or an upright column slips through and a
    # nine-wide carpet does not, so a carpet that meets one loses a share it can see.
    t["WallGap"] = node("WallGap", components=[
        {"type": "Obstacle"},
        {"type": "LD_Position", "MoveAmplitudeMin": [-5, 0, 0], "MoveAmplitudeMax": [5, 0, 0]}],
        children=[block("Left", [-9.75, 1.5, 0], [15, 3, 1.5]), block("Right", [9.75, 1.5, 0], [15, 3, 1.5])])
    t["Spinner"] = node("Spinner", components=[
        {"type": "Obstacle"},
        {"type": "LD_Position", "MoveAmplitudeMin": [-4, 0, 0], "MoveAmplitudeMax": [4, 0, 0]},
        {"type": "LD_Rotate", "RotateDirection": [0, 1, 0], "RotateSpeedMin": 45, "RotateSpeedMax": 100,
         "RotateCoeff": 1}],
        children=[block("Bar", [0, 1, 0], [14, 1.2, 1.2]),
                  block("Post", [0, 1.5, 0], [2, 3, 2], material="ObstacleDark", mesh="cylinder")])
    # Three blocks 2.5 wide sliding at most 1.5 either way: lanes 2.5 wide between them never
    # close, and the edges stay open too.
    t["Sliders"] = node("Sliders", components=[{"type": "Obstacle"}], children=[
        block("Block%d" % i, [x, 1, 0], [2.5, 2, 2], extra=[
            {"type": "LD_Move", "MoveAmplitude": [1.5, 0, 0], "MoveSpeedMin": 2, "MoveSpeedMax": 5, "MoveCoeff": 0.9},
            {"type": "LD_Scale", "ScaleAmplitudeMin": [1, 0.8, 1], "ScaleAmplitudeMax": [1, 1.4, 1]}])
        for i, x in enumerate([-8, 0, 8])])
    # A row of four pillars and a row of two close behind: only the middle lane runs straight
    # through both (a crowd does not weave inside an obstacle).
    t["Pillars"] = node("Pillars", components=[
        {"type": "Obstacle"},
        {"type": "LD_Position", "MoveAmplitudeMin": [-1.5, 0, 0], "MoveAmplitudeMax": [1.5, 0, 0]}],
        children=[block("P%d" % i, [x, 1.5, z], [1.6, 3, 1.6], mesh="cylinder", material="ObstacleDark",
                        extra=[{"type": "LD_Scale", "ScaleAmplitudeMin": [0.8, 0.7, 0.8],
                                "ScaleAmplitudeMax": [1.2, 1.3, 1.2]}])
                  for i, (x, z) in enumerate([(-9, 0), (-3, 0), (3, 0), (9, 0), (-6, 4), (6, 4)])])

    t["GatesRow"] = gates_row()

    # Placed rotated (45, 180, 0) by the generator: the slab then faces the oncoming crowd at 45 degrees.
    t["JumpRamp"] = node("JumpRamp", tag="Bump", components=[
        box_trigger([12, 0.6, 7]), {"type": "PlaySoundOnTrigger", "Sound": "Sound", "MinInterval": 1.0}],
        children=[jump_ramp_visual(), node("Sound", components=[{"type": "AudioSource", "clip": "ramp", "volume": 0.7}])])

    t["Hole"] = hole_template()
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


# The authored start: a line of loose balls on the crowd's path from the start line, then a small
# block, all before the first course element (ObstacleSpawnGapInit in the tuning record).
LEAD_IN = [(0, 1, 5 + 2 * i) for i in range(10)] + [(x, 1, z) for z in (27, 29, 31) for x in (-1.6, 0, 1.6)]


# The in-run HUD beside the panels (CrowdHud): the count bubble, the pops and the progress bar. The bubble and the pops are anchored at the canvas's bottom-left corner and
# placed each frame from world points.
POP_COUNT = 24


def crowd_progress_node():
    return node("Progress", components=[
            {"type": "UIRect", "anchorMin": [0.08, 1], "anchorMax": [0.92, 1], "pivot": [0.5, 1],
             "anchoredPosition": [0, -10], "sizeDelta": [0, 10]},
            {"type": "Image", "color": [0.1, 0.12, 0.25, 0.35], "raycastTarget": False}],
            children=[node("Fill", components=[
                {"type": "UIRect", "anchorMin": [0, 0], "anchorMax": [0, 1], "pivot": [0, 0.5], "sizeDelta": [0, 0]},
                {"type": "Image", "color": [1.0, 0.85, 0.25, 1], "raycastTarget": False}])])


def crowd_world_nodes():
    corner = {"type": "UIRect", "anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0.5, 0.0]}
    return [
        node("CountBubble", components=[
            dict(corner, sizeDelta=[92, 54]),
            {"type": "Image", "sprite": "circle", "color": [0.12, 0.14, 0.3, 0.8], "raycastTarget": False}],
            children=[node("Count", components=[
                UI_FULL, {"type": "Text", "text": "1", "fontSize": 34, "alignment": 4, "color": [1, 1, 1, 1],
                          "raycastTarget": False}])]),
        node("Pops", components=[UI_FULL], children=[
            node("Pop%d" % i, components=[
                dict(corner, sizeDelta=[140, 44]),
                {"type": "Text", "text": "+1", "fontSize": 36, "alignment": 4, "color": [1, 1, 1, 1],
                 "raycastTarget": False},
                {"type": "Shadow"}]) for i in range(POP_COUNT)]),
    ]


CROWD_HUD = {"type": "CrowdHud", "References": {
    "Bubble": "/HUD/CountBubble", "BubbleText": "/HUD/CountBubble/Count", "ProgressFill": "/HUD/Safe/Progress/Fill",
    "Pops": "/HUD/Pops"}}


def rect(anchor, pos, size, pivot=(0.5, 0.5)):
    return {"type": "UIRect", "anchorMin": list(anchor), "anchorMax": list(anchor), "pivot": list(pivot),
            "anchoredPosition": list(pos), "sizeDelta": list(size)}


def label(txt, size, color=(1, 1, 1, 1)):
    return {"type": "Text", "text": txt, "fontSize": size, "alignment": 4, "color": list(color),
            "raycastTarget": False}


def outlined(parent, name, txt, size, anchor_y, h, color=(1, 1, 1, 1), outline=(0.12, 0.1, 0.3, 1), width=3):
    """A label with a dark outline: eight copies around it mirror its text (the text-thickness
    widget), so it stays readable over a light course, a dark obstacle or the sky."""
    path_of_main = parent + "/" + name + "/Main"
    copies = []
    for i, (dx, dy) in enumerate([(-1, 0), (1, 0), (0, -1), (0, 1), (-1, -1), (1, -1), (-1, 1), (1, 1)]):
        copies.append(node("Outline%d" % i, components=[
            dict(UI_FULL, anchoredPosition=[dx * width, dy * width]), label("", size, outline),
            {"type": "UITextThickness", "target": path_of_main}]))
    main = node("Main", components=[UI_FULL, label(txt, size, color),
                                     {"type": "Shadow", "effectDistance": [0, -width * 2],
                                      "effectColor": [0.05, 0.05, 0.2, 0.45]}])
    return node(name, components=[
        {"type": "UIRect", "anchorMin": [0, anchor_y], "anchorMax": [1, anchor_y], "pivot": [0.5, 0.5],
         "sizeDelta": [0, h]}], children=copies + [main])


def kit_button(name, anchor, pos, size, txt, method, face=(0.22, 0.74, 0.45, 1)):
    """The kit's pressable button: a face over a darker block that sinks onto it when pressed."""
    path = "/HUD/Safe/Home/" + name
    return node(name, components=[rect(anchor, pos, (size[0], size[1] + 12))], children=[
        node("Block", components=[rect((0.5, 0.5), (0, -6), size),
                                  {"type": "Image", "color": [0.08, 0.25, 0.16, 1], "raycastTarget": False}]),
        node("Face", components=[
            rect((0.5, 0.5), (0, 6), size),
            {"type": "Image", "color": list(face)},
            {"type": "Shadow", "effectDistance": [0, -12], "effectColor": [0, 0, 0, 0.3]},
            {"type": "Button", "onClick": [{"node": "/Settings", "component": "Settings", "method": method}]},
            {"type": "CustomButton", "references": {
                "button": path + "/Face", "buttonTransform": path + "/Face", "shadow": path + "/Face",
                "autoConfigUsingShadow": True, "ShadowImage": path + "/Block", "Texts": [path + "/Face/Label"],
                "DisabledColor": [0.55, 0.55, 0.55, 1], "DisabledColorShadow": [0.35, 0.35, 0.35, 1],
                "DisabledColorInsideImages": [0.7, 0.7, 0.7, 1], "DisablesColorTexts": [0.85, 0.85, 0.85, 1]}}],
            children=[node("Label", components=[UI_FULL, label(txt, 25)])])])


def hud_home():
    # The pilot and a first-time player tap the middle of the screen; the switches sit at the
    # bottom, out of the way of that tap.
    return node("Home", components=[UI_FULL], children=[
        outlined("/HUD/Safe/Home", "Title", "CROWD ROLL", 76, 0.76, 110),
        outlined("/HUD/Safe/Home", "Best", "", 34, 0.68, 50, (1, 0.92, 0.35, 1), width=2),
        outlined("/HUD/Safe/Home", "Hint", "Hold and drag to steer", 28, 0.24, 50, width=2),
        outlined("/HUD/Safe/Home", "Hint2", "Tap to play", 34, 0.18, 50, (1, 1, 1, 1), width=2),
        kit_button("Sound", (0.5, 0.07), (-125, 0), (220, 64), "SOUND ON", "ToggleSound"),
        kit_button("Vibration", (0.5, 0.07), (125, 0), (220, 64), "VIBRATION ON", "ToggleVibration")])


def hud_end_round():
    # The score lives in a band at the top of the screen, above the back row of holes.
    return node("EndRound", components=[UI_FULL], children=[
        node("Band", components=[
            {"type": "UIRect", "anchorMin": [0, 0.89], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
            {"type": "Image", "color": [0.08, 0.1, 0.28, 0.55], "raycastTarget": False}]),
        outlined("/HUD/Safe/EndRound", "TextScore", "0", 70, 0.935, 90, (1, 0.92, 0.3, 1))])


def hud_new_best():
    # Drawn after every panel, so the game-over screen's dimming never covers it.
    # Low on the screen, on the empty ground in front of the holes; the game-over card leaves it clear.
    return node("NewBest", components=[rect((0.5, 0.2), (0, 0), (380, 76))], children=[
        node("Ribbon", components=[UI_FULL, {"type": "Image", "color": [1.0, 0.3, 0.45, 0.95],
                                             "raycastTarget": False}]),
        node("Label", components=[UI_FULL, label("NEW BEST!", 48, (1, 1, 1, 1)),
                                  {"type": "Shadow", "effectDistance": [0, -3],
                                   "effectColor": [0.3, 0, 0.1, 0.6]}])])


def hud_game_over():
    card = node("Card", components=[rect((0.5, 0.56), (0, 0), (380, 250)),
                                    {"type": "Image", "color": [0.1, 0.12, 0.32, 0.88], "raycastTarget": False}],
                children=[
                    node("Caption", components=[rect((0.5, 0.86), (0, 0), (360, 40)),
                                                label("SCORE", 26, (0.75, 0.8, 1, 1))]),
                    node("Score", components=[rect((0.5, 0.58), (0, 0), (360, 100)),
                                              label("0", 84, (1, 0.92, 0.3, 1))]),
                    node("Best", components=[rect((0.5, 0.2), (0, 0), (360, 44)), label("", 32)])])
    return node("GameOver", components=[UI_FULL], children=[
        node("Dim", components=[UI_FULL, {"type": "Image", "color": [0, 0, 0, 0.35], "raycastTarget": False}]),
        outlined("/HUD/Safe/GameOver", "Title", "GAME OVER", 56, 0.74, 90),
        card,
        node("Restart", components=[
            rect((0.5, 0.36), (0, 0), (300, 90)),
            {"type": "Image", "color": [0.2, 0.8, 0.45, 1]},
            {"type": "Button", "onClick": [{"node": "/GameManager", "component": "GameManager",
                                            "method": "Reset"}]}],
            children=[node("Label", components=[UI_FULL, label("RESTART", 36)])])])


def scene_nodes():
    holes = [{"template": "Hole", "name": "Hole_x%d_%d" % (v, i), "position": [x, 0, z],
              "overrides": {"Hole": {"Value": v}}} for i, (x, z, v) in enumerate(HOLES)]
    return [
        node("GameManager", components=[
            {"type": "GameManager", "References": {
                "ConstantSO": "tuning", "CamContainer": "/CamContainer", "Player": "/Player",
                "AudioSourceCollect": "/GameManager/Collect", "AudioSourceDestroy": "/GameManager/Destroy",
                "AudioSourceSwitch": "/GameManager/Switch", "AudioSourceFinish": "/GameManager/Finish"}}],
            children=[node("Collect", components=[{"type": "AudioSource", "clip": "collect", "volume": 0.6}]),
                      node("Destroy", components=[{"type": "AudioSource", "clip": "destroy", "volume": 0.7}]),
                      node("Switch", components=[{"type": "AudioSource", "clip": "switch", "volume": 0.7}]),
                      node("Finish", components=[{"type": "AudioSource", "clip": "finish", "volume": 0.8}]),
                      node("Music", components=[{"type": "AudioSource", "clip": "music", "volume": 0.45, "loop": True,
                                                 "playOnAwake": True}])]),
        node("CamContainer", children=[
            # Framed for a 1 : 2 screen, the narrowest one the tall-screen script leaves alone:
            # the course's width and both edges (x = +-14) fit across it at the crowd's depth,
            # with the crowd low on the screen. Narrower screens are widened by that script,
            # wider ones see more ground beside the course.
            node("Main Camera", tag="MainCamera", position=CAMERA_POSITION, rotation=[CAMERA_PITCH, 0, 0],
                 components=[dict({"type": "Camera", "fieldOfView": CAMERA_FOV, "nearClipPlane": 0.3,
                                   "farClipPlane": 400}, **SKY),
                             {"type": "CameraShake"}])]),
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
            # Destroy bursts: PoolManager's bursts a frame over the 0.6 s a burst lives, with room, as a
            # power of two (the pool's probe visits every member then), so mass losses never grow it.
            # Grown to it over the home screen's first half second, a block a frame: filled at once it was
            # the costliest part of a run's first frame, and the first obstacle is seconds of rolling away.
            node("DestroyFXPool", components=[{"type": "ObjectPool", "prefab": "@DestroyFX", "initialSize": 32,
                                               "reallocationSize": 16, "reserveSize": 512}]),
            # Grown during the run to what a payout's stars need at their most, so the payout takes
            # no clones from the heap.
            node("StarFXPool", components=[{"type": "ObjectPool", "prefab": "@StarFX", "initialSize": 24,
                                            "reallocationSize": 12, "reserveSize": 480}]),
            node("PoolManager", components=[{"type": "PoolManager", "References": {
                "BallPool": "/Pools/BallPool", "DestroyFXPool": "/Pools/DestroyFXPool",
                "StarFXPool": "/Pools/StarFXPool"}}])]),
        node("SpawnManager", components=[{"type": "SpawnManager", "References": {
            "ObstaclePrefabs": ["@WallGap", "@Spinner", "@Sliders", "@Pillars"],
            "GatesPrefab": "@GatesRow", "FinalJump": "/FinalJump", "JumpPrefab": "@JumpRamp"}}]),
        node("LeadIn", components=[{"type": "LeadIn"}],
             children=[node("Spot%d" % i, position=list(p)) for i, p in enumerate(LEAD_IN)]),
        node("FinalJump", children=[
            node("FinalRamp", tag="FinalJump", components=[
                box_trigger([30, 8, 1], [0, 4, -0.5]),
                {"type": "PlaySoundOnTrigger", "Sound": "/FinalJump/FinalRamp/Sound", "MinInterval": 3.0}], children=[
                final_ramp_visual(), node("Sound", components=[{"type": "AudioSource", "clip": "ramp", "volume": 0.8}])]),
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
            children=[
                node("Safe", components=[UI_FULL], children=[
                    hud_home(),
                    node("TextBestScore", components=[rect((1, 0.945), (-12, 0), (150, 40), pivot=(1, 0.5)),
                                                      label("", 24, (1, 1, 1, 0.9)), {"type": "Shadow"}]),
                    crowd_progress_node(),
                    hud_end_round(),
                    hud_game_over(),
                    hud_new_best()]),
                *crowd_world_nodes()]),
        node("EventSystem", components=[{"type": "EventSystem"}]),
        node("CrowdHud", components=[CROWD_HUD]),
        node("UIManager", components=[{"type": "UIManager", "References": {
            "Home": "/HUD/Safe/Home", "EndRound": "/HUD/Safe/EndRound", "GameOver": "/HUD/Safe/GameOver",
            "TextScore": "/HUD/Safe/EndRound/TextScore/Main", "TextBestScore": "/HUD/Safe/TextBestScore",
            "NewBest": "/HUD/Safe/NewBest", "TextFinalScore": "/HUD/Safe/GameOver/Card/Score",
            "TextFinalBest": "/HUD/Safe/GameOver/Card/Best", "TextHomeBest": "/HUD/Safe/Home/Best/Main"}}]),
        node("Settings", components=[{"type": "Settings", "References": {
            "SoundLabel": "/HUD/Safe/Home/Sound/Face/Label", "VibrationLabel": "/HUD/Safe/Home/Vibration/Face/Label",
            "SoundFace": "/HUD/Safe/Home/Sound/Face", "VibrationFace": "/HUD/Safe/Home/Vibration/Face"}}]),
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
        # Blob shadows lie on the course (y = 0); a ball in flight shows where it comes down,
        # under the world's gravity.
        "shadows": {"ground": 0, "fadeHeight": 9, "landingGravity": 30},
        "templates": templates(),
        "nodes": scene_nodes(),
    }
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "scene.json")
    with open(out, "w") as f:
        f.write(json.dumps(doc, indent=1) + "\n")


if __name__ == "__main__":
    main()
