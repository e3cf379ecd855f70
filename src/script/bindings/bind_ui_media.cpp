// The presentation components: GIF player, audio control, camera follow,
// line drawing, flip-books, the FPS overlay and the small ones.
#include <string_view>

#include "platform/engine/ui/layout.h"
#include "script/bindings/bindings.h"
#include "ui/audio_control.h"
#include "ui/camera_follow.h"
#include "ui/gif_controller.h"
#include "ui/presentation.h"
#include "ui/vector_lines.h"

namespace Core::Bindings {

using luabind::Class;

namespace {

// The flip-book timing of the GIF player and the sprite animator.
template <class C>
void BindTiming(Class<C>& c) {
  // Works for any component with these timing accessors that is owned by a shared_ptr. The curve
  // getter returns by value, while the setter writes through the reference that Curve() gives.
  // FinishEvent uses the aliasing form of shared_ptr: the pointer addresses the event inside the
  // component but shares ownership of the component itself. A script that keeps only the event
  // therefore keeps the component alive, and the event cannot dangle. It has no setter, so scripts
  // add listeners to it and do not replace it.
  c.Property("Framerate", [](const C& x) { return x.Framerate(); }, [](C& x, float f) { x.SetFramerate(f); })
      .Property("IgnoreTimeScale", [](const C& x) { return x.IgnoreTimeScale(); },
                [](C& x, bool v) { x.SetIgnoreTimeScale(v); })
      .Property("Loop", [](const C& x) { return x.Loop(); }, [](C& x, bool v) { x.SetLoop(v); })
      .Property("curve", [](C& x) { return x.Curve(); }, [](C& x, engine::AnimationCurve k) { x.Curve() = std::move(k); })
      .Property("FinishEvent",
                [](C& x) { return std::shared_ptr<ui::Event<>>(x.shared_from_this(), &x.FinishEvent()); })
      .Property("currentFrameIndex", [](const C& x) { return x.CurrentFrameIndex(); });
}

void BindGif(luabind::State& s) {
  using G = GifController;
  // The registration object needs a name here because BindTiming takes it by non-const reference,
  // which a temporary cannot bind to.
  Class<G> g(s, "Core.GifController");
  BindTiming(g);
  // Continues on the object BindTiming has just filled, so the timing properties and the members
  // below end up on one class. LoadGifComplete is a delegate that scripts assign, unlike
  // FinishEvent, which takes listeners. Set it before PlayLocalGifData or PlayUrlGifData, so that
  // an early result is not missed. FrameCount is the size of the frame list at the moment of
  // reading, so it is 0 while that list is empty.
  g.Base<engine::Component>()
      .Component()
      .Static("Convert2SaveName", &G::Convert2SaveName)
      .Method("PlayLocalGifData", &G::PlayLocalGifData)
      .Method("PlayUrlGifData", &G::PlayUrlGifData)
      .Method("Play", &G::Play)
      .Method("Pause", &G::Pause)
      .Method("Stop", &G::Stop)
      .Method("Reset", &G::Reset)
      .Property("LoadGifComplete", &G::LoadGifComplete, [](G& g, G::LoadCompleteDelegate d) { g.SetLoadGifComplete(std::move(d)); })
      .Property("AspectCom", &G::AspectCom, &G::SetAspectCom)
      .Property("FrameCount", [](const G& g) { return static_cast<int>(g.GifFrames().size()); });
}

void BindAudioControl(luabind::State& s) {
  using A = AudioControl;
  // _Isload and IsLoad read the same flag through A::IsLoad; only the underscored name can be
  // written. _AudioPath takes a NullableString, so a script may assign nil as well as a path.
  // IsPlaying has no setter: playback changes through the methods, such as ResourceAsyncPlay,
  // Pause, Resume and Stop.
  Class<A>(s, "Core.AudioControl")
      .Base<engine::Component>()
      .Component()
      .Property("_AudioSource", &A::GetAudioSource, &A::SetAudioSource)
      .Property("_AudioPath", &A::AudioPath, [](A& a, NullableString p) { a.SetAudioPath(std::move(p)); })
      .Property("_Isload", &A::IsLoad, &A::SetIsLoad)
      .Property("IsLoad", &A::IsLoad)
      .Property("_AudioClip", &A::GetAudioClip, &A::SetAudioClip)
      .Property("Volume", &A::Volume, &A::SetVolume)
      .Property("Mute", &A::Mute, &A::SetMute)
      .Property("IsPlaying", &A::IsPlaying)
      .Method("ResourceAsyncPlay", &A::ResourceAsyncPlay)
      .Method("TweenVolume", &A::TweenVolume)
      .Method("Pause", &A::Pause)
      .Method("Resume", &A::Resume)
      .Method("Stop", &A::Stop)
      .Method("UnLoadAudioRes", &A::UnLoadAudioRes)
      .Method("Release", &A::Release);
}

void BindCameraFollow(luabind::State& s) {
  using F = CameraFollow;
  // Assigning target writes the member directly and does not call SetTarget, so it skips anything
  // more that SetTarget does, such as the jump at the next step named in its documentation line.
  // The same holds for distance and height, which are bound as plain fields beside their setter
  // methods. Choose the method when its extra effect is wanted.
  Class<F>(s, "Core.CameraFollow")
      .Base<engine::Component>()
      .Component()
      .Property("target", &F::Target, [](F& f, engine::Transform* t) { f.target = t; })
      .Field("distance", &F::distance)
      .Field("height", &F::height)
      .Field("damping", &F::damping)
      .Method("SetTarget", &F::SetTarget)
      .Method("SetHeight", &F::SetHeight)
      .Method("SetDistance", &F::SetDistance)
      .Method("SetPosition", &F::SetPosition)
      .Method("SetSafeArea", &F::SetSafeArea)
      .Method("DoUpdate", &F::DoUpdate);
}

// Turns a script's number into a LineType. The Line constructor and SetType both go through here,
// because a static_cast alone would accept any number and yield a value with no enumerator. For
// example, 1 passes and becomes the Line style, while 2 or -1 throws with the number in the
// message.
LineType CheckedType(int lt) {
  if (lt != 0 && lt != 1) throw std::invalid_argument("LineType: no line type " + std::to_string(lt));
  return static_cast<LineType>(lt);
}

void BindLines(luabind::State& s) {
  // These numbers are what scripts pass as a line type. They have to agree with the C++ LineType
  // values and with the range in CheckedType, so a new style must be added in all three places.
  luabind::Enum(s, "Core.LineType", {{"Dashed", 0}, {"Line", 1}});
  // Both constructors go through Line::Create, so a script holds a line by shared pointer, the
  // form VectorLines.Draw takes. In the second, CheckedType runs while the arguments are
  // evaluated, so a bad type throws before a line exists. lineType is cast back to int so that
  // scripts can compare it with Core.LineType.Dashed or Core.LineType.Line. The three properties
  // are read-only; changes go through the Set methods.
  Class<Line>(s, "Core.Line")
      .Ctor([] { return Line::Create(); })
      // Core.Line(Core.LineType.Dashed, list, 1): the list stays live, read every frame.
      .Ctor([](int lt, Line::Points vecs, float len) { return Line::Create(CheckedType(lt), std::move(vecs), len); })
      .Property("lineType", [](const Line& l) { return static_cast<int>(l.GetType()); })
      .Property("vectors", &Line::Vectors)
      .Property("length", &Line::Length)
      .Method("SetType", [](Line& l, int lt) { l.SetType(CheckedType(lt)); })
      .Method("SetLength", &Line::SetLength)
      .Method("SetVectors", &Line::SetVectors)
      .Method("Cancel", &Line::Cancel);

  using V = VectorLines;
  // instance is looked up on each read, so a script gets whatever V::instance() returns at that
  // time. lineMaterial is stored as the engine's base type, while scripts know content::Material.
  // The getter therefore uses dynamic_cast, and a material of another kind reads as nil, just as
  // an unset one does.
  Class<V>(s, "Core.VectorLines")
      .Base<engine::Component>()
      .Component()
      .StaticProperty("instance", [] { return V::instance(); })
      .Property("lineMaterial", [](const V& v) { return dynamic_cast<content::Material*>(v.lineMaterial.get()); },
                [](V& v, content::Material* m) {
                  // The script's material arrives as a raw pointer, so shared_from_this is needed
                  // to obtain a share in its ownership. Storing that share keeps the material
                  // alive while lines are drawn with it, even after the script drops its own
                  // reference. Assigning nil clears the member.
                  v.lineMaterial = m ? std::static_pointer_cast<engine::Material>(m->shared_from_this()) : nullptr;
                })
      .Property("Count", [](const V& v) { return static_cast<int>(v.Count()); })
      .Method("Draw", [](V& v, const std::shared_ptr<Line>& line, luabind::Function draw) {
        // Checked before anything is handed over, so the script gets an error at its own call and
        // not a failure later, when the line is drawn.
        if (!line) throw std::invalid_argument("VectorLines.Draw: the line is nil");
        // The draw function is optional: nil becomes an empty Action. Otherwise the lambda
        // captures the function by copy, because the Action may be called long after this
        // parameter has gone out of scope. The function is called without arguments and its
        // results are dropped.
        v.Draw(line, draw.IsNull() ? V::Action() : V::Action([draw] { draw.Call<void>(); }));
      })
      .Method("Cancel", [](V& v, const std::shared_ptr<Line>& line) { v.Cancel(line.get()); });
}

void BindSmall(luabind::State& s) {
  using F = FrameAnimator;
  // Named for the same reason as the GIF player's registration: BindTiming needs an lvalue. Both
  // players thus offer the same timing properties and the same FinishEvent.
  Class<F> anim(s, "Core.FrameAnimator");
  BindTiming(anim);
  anim.Base<engine::Component>()
      .Component()
      .Method("Play", &F::Play)
      .Method("Pause", &F::Pause)
      .Method("Reset", &F::Reset)
      .Method("Stop", &F::Stop)
      .Property("Frames",
                [](const F& f) {
                  // Builds a new list of the sprites behind the stored handles, in playing order.
                  // A script that adds to or removes from this list does not change the animation;
                  // it has to assign the list to Frames again.
                  std::vector<content::Sprite*> out;
                  for (auto& h : f.Frames()) out.push_back(h.Get());
                  return out;
                },
                [](F& f, std::vector<content::Sprite*> sprites) {
                  // Wraps each raw sprite pointer in the handle type the animator stores, keeping
                  // the order, so a list of three sprites becomes three frames played in that
                  // sequence. The new list is complete before SetFrames is called once, so the
                  // animator never sees it half filled. An empty list passes an empty set of
                  // frames.
                  F::Sprites frames;
                  for (content::Sprite* sp : sprites) frames.emplace_back(sp);
                  f.SetFrames(std::move(frames));
                });

  // ShowFPS is static, so one switch serves every FpsShow and is set on the class, without an
  // instance. updateInterval and fps belong to the single component.
  Class<FpsShow>(s, "Core.FpsShow")
      .Base<engine::Component>()
      .Component()
      .StaticProperty("ShowFPS", [] { return FpsShow::ShowFPS(); }, [](bool on) { FpsShow::SetShowFPS(on); })
      .Field("updateInterval", &FpsShow::updateInterval)
      .Property("fps", &FpsShow::Fps);

  // Material can only be read: scripts cannot assign one, and InitMaterial is the call that takes
  // it from the renderer. MainTexture can be changed through its setter.
  Class<ScreenMesh>(s, "Core.ScreenMesh")
      .Base<engine::Component>()
      .Component()
      .Property("MainTexture", &ScreenMesh::MainTexture, &ScreenMesh::SetMainTexture)
      .Property("Material", &ScreenMesh::GetMaterial)
      .Method("InitMaterial", &ScreenMesh::InitMaterial);

  Class<TaskCom>(s, "Core.TaskCom")
      .Base<engine::Component>()
      .Component()
      .Property("TaskId", &TaskCom::TaskId, &TaskCom::SetTaskId);
}

}  // namespace

namespace {

// What `gamehost --api` says of each class and member bound below (see
// luabind::State::Document).
constexpr std::string_view kApiDocs = R"doc(
Core.LineType -- a Core.Line's style
Core.AudioControl -- plays one sound of the content on its object's AudioSource
Core.AudioControl.Pause(duration) -- pauses (duration <= 0), or silences and plays on
Core.AudioControl.Release() -- stops and destroys its object
Core.AudioControl.ResourceAsyncPlay(path, volume, isLoop, isMute, pitch) -- loads the audio bundle path in the background and plays
  its clip
Core.AudioControl.Resume(duration) -- brings the volume back (and un-pauses for duration <= 0)
Core.AudioControl.Stop(duration) -- stops
Core.AudioControl.TweenVolume(volume) -- sets the playing volume at once
Core.AudioControl.UnLoadAudioRes() -- deactivates its object; the sound stays held
Core.AudioControl.IsLoad -- whether a ResourceAsyncPlay is still loading
Core.AudioControl.IsPlaying -- whether the sound plays
Core.AudioControl.Mute -- whether the source is muted
Core.AudioControl.Volume -- the volume it plays at
Core.AudioControl._AudioClip -- the clip taken from the loaded bundle
Core.AudioControl._AudioPath -- the bundle last played
Core.AudioControl._AudioSource -- the audio source it plays on
Core.AudioControl._Isload -- whether a load is pending (the field)
Core.CameraFollow -- moves its camera to follow a target from behind and above
Core.CameraFollow.DoUpdate(deltaTime) -- one follow step
Core.CameraFollow.SetDistance(value) -- the distance behind the target
Core.CameraFollow.SetHeight(value) -- the height above the target
Core.CameraFollow.SetPosition(x, y, z) -- puts the camera at a world position
Core.CameraFollow.SetSafeArea(x, y, w, h) -- accepted and ignored
Core.CameraFollow.SetTarget(target) -- follows a transform, jumping there at the next step
Core.CameraFollow.damping -- the approach rate per second
Core.CameraFollow.distance -- the distance behind the target
Core.CameraFollow.height -- the height above the target
Core.CameraFollow.target -- the transform followed
Core.FpsShow -- shows the frame rate on screen
Core.FpsShow.ShowFPS -- whether the frame rate is shown
Core.FpsShow.fps -- the frame rate measured
Core.FpsShow.updateInterval -- how often it is measured, in seconds
Core.FrameAnimator -- a flip-book of sprites on its object's Image
Core.FrameAnimator.Pause() -- holds the current frame
Core.FrameAnimator.Play() -- plays from the current frame
Core.FrameAnimator.Reset() -- back to the first frame
Core.FrameAnimator.Stop() -- stops at the first frame
Core.FrameAnimator.FinishEvent -- raised when playback runs past the last frame
Core.FrameAnimator.Framerate -- frames per second
Core.FrameAnimator.Frames -- the sprites
Core.FrameAnimator.IgnoreTimeScale -- whether it runs on unscaled time
Core.FrameAnimator.Loop -- whether it starts again after the last frame
Core.FrameAnimator.currentFrameIndex -- the frame on show
Core.FrameAnimator.curve -- the speed over the playback position
Core.GifController -- plays a GIF on its object's RawImage, from a file or a URL (cached)
Core.GifController.Convert2SaveName(url) -- the cache file name of a URL
Core.GifController.Pause() -- holds the current frame
Core.GifController.Play() -- plays
Core.GifController.PlayLocalGifData(path) -- plays a GIF file; LoadGifComplete follows
Core.GifController.PlayUrlGifData(url) -- fetches a GIF (or takes it from the cache) and plays it; LoadGifComplete follows
Core.GifController.Reset() -- back to the first frame
Core.GifController.Stop() -- stops at the first frame
Core.GifController.AspectCom -- an AspectRatioFitter given the GIF's aspect
Core.GifController.FinishEvent -- raised when playback runs past the last frame
Core.GifController.FrameCount -- the GIF's frames
Core.GifController.Framerate -- frames per second
Core.GifController.IgnoreTimeScale -- whether it runs on unscaled time
Core.GifController.LoadGifComplete -- function(success, message) told when a GIF is ready or failed
Core.GifController.Loop -- whether it starts again after the last frame
Core.GifController.currentFrameIndex -- the frame on show
Core.GifController.curve -- the speed over the playback position
Core.Line -- a line for Core.VectorLines to draw: points, a style and a dash length
Core.Line() -- a line from (0, 0, 0) to (-1, 0, 0)
Core.Line(lineType, vectors, length) -- a line of a Core.LineType through points, dashes of length
Core.Line.Cancel() -- stops drawing it
Core.Line.SetLength(length) -- the dash length
Core.Line.SetType(lineType) -- the Core.LineType
Core.Line.SetVectors(vectors) -- the points
Core.Line.length -- the dash length
Core.Line.lineType -- the Core.LineType
Core.Line.vectors -- the points
Core.ScreenMesh -- a quad over the screen showing a texture
Core.ScreenMesh.InitMaterial() -- takes the renderer's material
Core.ScreenMesh.MainTexture -- the texture shown
Core.ScreenMesh.Material -- the material used
Core.TaskCom -- a task id on an object, for the scripts
Core.TaskCom.TaskId -- the id
Core.VectorLines -- draws every Core.Line after the camera renders
Core.VectorLines.instance -- the one instance, on the main camera's object
Core.VectorLines.Cancel(line) -- stops drawing a line
Core.VectorLines.Draw(line, draw) -- draws a line with a function each frame
Core.VectorLines.Count -- the lines drawn
Core.VectorLines.lineMaterial -- the material lines are drawn with
)doc";

}  // namespace

// Entry point for the presentation classes. kApiDocs views a string literal, which lives as long
// as the program, so the text stays valid after this call. As with the other binders, its lines
// have to follow the names registered below.
void BindUIMedia(luabind::State& s) {
  s.Document(kApiDocs);
  BindGif(s);
  BindAudioControl(s);
  BindCameraFollow(s);
  // Registers Core.LineType ahead of Core.Line, whose constructor and SetType take its numbers,
  // and then VectorLines, which draws the lines.
  BindLines(s);
  BindSmall(s);
}

}  // namespace Core::Bindings
